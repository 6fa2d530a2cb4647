# Writes FILE.sha256 beside FILE: its SHA-256 sum and its name, the line
# that `sha256sum -c` (Linux) checks and that certutil's output is compared
# with (Windows).
file(SHA256 ${FILE} sum)
get_filename_component(name ${FILE} NAME)
file(WRITE ${FILE}.sha256 "${sum}  ${name}\n")
