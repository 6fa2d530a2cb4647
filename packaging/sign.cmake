# Signs one Windows file in place with the company's code-signing
# certificate (Authenticode, SHA-256), for Brisko.exe, kestrow.dll and the
# installers alike:
#   cmake -DFILE=Brisko.exe -DPKCS12=company.p12 -DPASSWORD_FILE=pass.txt
#         [-DTIMESTAMP_URL=http://timestamp.example] [-DDESCRIPTION=...]
#         -P packaging/sign.cmake
# The password is read from a file so that it shows in no command line.
# A time stamp keeps the signature valid after the certificate expires.
find_program(OSSLSIGNCODE osslsigncode REQUIRED)
foreach(required FILE PKCS12 PASSWORD_FILE)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "sign.cmake: ${required} not given")
  endif()
endforeach()
if(NOT DESCRIPTION)
  set(DESCRIPTION "Brisko and Kestrow")
endif()
set(arguments sign -pkcs12 ${PKCS12} -readpass ${PASSWORD_FILE} -h sha256 -n ${DESCRIPTION})
if(TIMESTAMP_URL)
  list(APPEND arguments -ts ${TIMESTAMP_URL})
endif()
execute_process(COMMAND ${OSSLSIGNCODE} ${arguments} -in ${FILE} -out ${FILE}.signed
                TIMEOUT 300
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  file(REMOVE ${FILE}.signed)
  message(FATAL_ERROR "signing ${FILE} failed (${result}): ${output}")
endif()
file(RENAME ${FILE}.signed ${FILE})
