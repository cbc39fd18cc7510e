# Writes the page API script into a C++ source as one constant.
file(READ ${INPUT} content)
file(WRITE ${OUTPUT} "// Generated from page-api/page-api.js.\n#include \"kehys/page_api.hpp\"\nnamespace kehys {\nnamespace {\nconstexpr std::string_view kScripts[] = {R\"kehys_script(${content})kehys_script\"};\n}\nstd::span<const std::string_view> page_api_scripts() { return kScripts; }\n}  // namespace kehys\n")
