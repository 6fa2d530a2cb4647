# Writes the package's changelog.gz: IN with @PACKAGE@ replaced, compressed
# without a name or time stamp, so that the same input gives the same bytes.
configure_file(${IN} ${OUT}.text @ONLY)
execute_process(COMMAND gzip -9nf ${OUT}.text TIMEOUT 60
                RESULT_VARIABLE result ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUT}.text (${result}): ${output}")
endif()
file(RENAME ${OUT}.text.gz ${OUT})
