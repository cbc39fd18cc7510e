# Writes a script file into a C++ source as one constant, returned by FUNCTION (namespace kehys
# or a nested one, as NAMESPACE says) from the header HEADER.
file(READ ${INPUT} content)
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT} "// Generated from ${name}.\n#include \"${HEADER}\"\nnamespace ${NAMESPACE} {\nstd::string_view ${FUNCTION}() {\n  return R\"kehys_script(${content})kehys_script\";\n}\n}  // namespace ${NAMESPACE}\n")
