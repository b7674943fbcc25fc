# glimmerfold_embed_file(<target> <file> <function>): compiles the bytes of <file> into <target>
# as `std::span<const std::uint8_t> glimmerfold::resources::<function>()`. Re-runs on change.
function(glimmerfold_embed_file target file function)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(out ${CMAKE_BINARY_DIR}/generated/${function}.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT
"#include <cstdint>\n#include <span>\nnamespace glimmerfold::resources {\nnamespace {\nconst std::uint8_t kBytes[] = {@bytes@};\n}\nstd::span<const std::uint8_t> @function@() { return kBytes; }\n}\n"
    @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
