# The interface's copy of the format table, ui/src/lib/formatTable.generated.ts, is written by
# the tool glimmerfold_format_table from src/infra/config/format_table.hpp and committed, so the
# interface type-checks and tests without a C++ build. The target format-table (`make
# format-table`) writes it again; a test fails while the committed copy differs.
set(GLIMMERFOLD_FORMAT_MODULE ${CMAKE_SOURCE_DIR}/ui/src/lib/formatTable.generated.ts)
add_executable(glimmerfold_format_table ${CMAKE_SOURCE_DIR}/tools/format_table/main.cpp)
target_link_libraries(glimmerfold_format_table PRIVATE glimmerfold_core)
add_custom_target(format-table
  COMMAND glimmerfold_format_table ${GLIMMERFOLD_FORMAT_MODULE}
  COMMENT "Writing the interface's copy of the format table"
  VERBATIM)
