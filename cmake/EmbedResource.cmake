# Compiles a file of resources/ into a library as a byte array, so the program carries its own
# texts and images and reads no file at run time.
#
# wl_embed_resource(<target> <NAME> <file>)
# defines, in the global namespace:
#   extern const unsigned char wl_resource_<NAME>[];
#   extern const std::size_t wl_resource_<NAME>_size;
# The array carries one extra NUL after the data, not counted in the size.

set(WL_EMBED_RESOURCE_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(wl_embed_resource target name file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/resource_${name}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -DWL_EMBED_NAME=${name} "-DWL_EMBED_INPUT=${file}" "-DWL_EMBED_OUTPUT=${out}"
            -P "${WL_EMBED_RESOURCE_SCRIPT}"
    DEPENDS "${file}" "${WL_EMBED_RESOURCE_SCRIPT}"
    COMMENT "Embedding resource ${name}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# Script mode: write the generated source.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED WL_EMBED_OUTPUT)
  file(READ "${WL_EMBED_INPUT}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  # Sixteen bytes per line keeps the generated file readable and the compiler's lines short.
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(WRITE "${WL_EMBED_OUTPUT}.tmp"
    "// Generated from ${WL_EMBED_INPUT}; do not edit.\n"
    "#include <cstddef>\n"
    "extern const unsigned char wl_resource_${WL_EMBED_NAME}[];\n"
    "extern const std::size_t wl_resource_${WL_EMBED_NAME}_size;\n"
    "const unsigned char wl_resource_${WL_EMBED_NAME}[] = {\n${bytes}\n0x00};\n"
    "const std::size_t wl_resource_${WL_EMBED_NAME}_size = ${size};\n")
  file(RENAME "${WL_EMBED_OUTPUT}.tmp" "${WL_EMBED_OUTPUT}")
endif()
