# Writes OUT, a C++ file defining FUNCTION() in NAMESPACE: the bytes of IN
# as a span, and INCLUDE its header.
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
get_filename_component(name ${IN} NAME)
set(body "// Generated from ${name}; edit that file.\n#include \"${INCLUDE}\"\n\nnamespace ${NAMESPACE} {\nnamespace {\nconst uint8_t kBytes[] = {\n${bytes}\n};\n}  // namespace\n\nstd::span<const uint8_t> ${FUNCTION}() { return kBytes; }\n\n}  // namespace ${NAMESPACE}\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
