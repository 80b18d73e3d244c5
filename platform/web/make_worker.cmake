# Writes SITE/sw.js from TEMPLATE, versioned by the hash of the site's other
# files, for the program PROGRAM.
file(GLOB files "${SITE}/*")
list(REMOVE_ITEM files "${SITE}/sw.js")
list(SORT files)
set(hashes "")
foreach(file IN LISTS files)
  file(SHA256 "${file}" hash)
  string(APPEND hashes "${hash}")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING "${version}" 0 16 KK_SITE_VERSION)
set(KK_PROGRAM "${PROGRAM}")
configure_file("${TEMPLATE}" "${SITE}/sw.js" @ONLY)
