# Writes the package's changelog.gz: IN with @PACKAGE@ replaced, compressed
# without a name or time stamp, so that the same input gives the same bytes.
configure_file(${IN} ${OUT}.text @ONLY)
execute_process(COMMAND gzip -9nf ${OUT}.text RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${OUT}.text")
endif()
file(RENAME ${OUT}.text.gz ${OUT})
