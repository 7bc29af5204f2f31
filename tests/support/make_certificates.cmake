# Makes the PKCS#12 files of the converter tests with the openssl command, at build time and on
# the build machine, so that the Windows build (which has no OpenSSL) gets the same files.
#   cmake -DOPENSSL=<openssl program> -DOUT=<folder> -P make_certificates.cmake
# The passwords are those of converter_tests.cpp. RSA keys throughout, as Wine's crypt32 opens
# no other; ec.p12 is for the Linux converter alone.
foreach(var OPENSSL OUT)
  if(NOT ${var})
    message(FATAL_ERROR "make_certificates.cmake needs -D${var}=...")
  endif()
endforeach()

set(password "Correct-Horse-41")
set(utf8_password "pässwort-€")

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")

function(run_openssl)
  execute_process(COMMAND "${OPENSSL}" ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed (${result}): ${errors}")
  endif()
endfunction()

foreach(kind rsa ec)
  if(kind STREQUAL "rsa")
    set(key_options -newkey rsa:2048)
  else()
    set(key_options -newkey ec -pkeyopt ec_paramgen_curve:prime256v1)
  endif()
  run_openssl(req -x509 ${key_options} -nodes -days 3650 -subj "/CN=Converter Test"
    -keyout "${OUT}/${kind}-key.pem" -out "${OUT}/${kind}-cert.pem")
endforeach()

# name, then the export options after the key and certificate.
function(export name key)
  run_openssl(pkcs12 -export -inkey "${OUT}/${key}-key.pem" -in "${OUT}/${key}-cert.pem"
    -name test -out "${OUT}/${name}.p12" ${ARGN})
endfunction()

export(signer rsa -passout "pass:${password}")
export(empty-password rsa -passout "pass:")
export(utf8-password rsa -passout "pass:${utf8_password}")
# RC2-40 and 3DES, as older Windows exports have them.
export(legacy rsa -legacy -passout "pass:${password}")
export(no-key rsa -nokeys -passout "pass:${password}")
# Without a MAC only the encrypted bags can tell a wrong password.
export(no-mac rsa -nomac -passout "pass:${password}")
export(no-mac-encrypted-certificate rsa -nomac -certpbe AES-256-CBC -passout "pass:${password}")
export(no-mac-legacy rsa -nomac -legacy -certpbe PBE-SHA1-RC2-40 -passout "pass:${password}")
export(ec ec -passout "pass:${password}")

file(REMOVE "${OUT}/rsa-key.pem" "${OUT}/ec-key.pem" "${OUT}/rsa-cert.pem" "${OUT}/ec-cert.pem")
file(TOUCH "${OUT}/stamp")
