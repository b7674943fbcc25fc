# The interface's copy of the contract it shares with the back end,
# ui/src/lib/formatTable.generated.ts, is written by the tool glimmerfold_format_table from the
# back end's tables (formats, plan filters, settings defaults) and committed, so
# the interface type-checks and tests without a C++ build. The target format-table (`make
# format-table`) writes it again; a test fails while the committed copy differs. The tool links
# the whole core; an empty asset table stands in for the
# interface's, whose build type-checks against what the tool writes and so must come after it.
set(GLIMMERFOLD_FORMAT_MODULE ${CMAKE_SOURCE_DIR}/ui/src/lib/formatTable.generated.ts)
add_executable(glimmerfold_format_table ${CMAKE_SOURCE_DIR}/tools/format_table/main.cpp
               ${CMAKE_SOURCE_DIR}/tools/format_table/no_assets.cpp)
target_link_libraries(glimmerfold_format_table PRIVATE glimmerfold_core)
add_custom_target(format-table
  COMMAND glimmerfold_format_table ${GLIMMERFOLD_FORMAT_MODULE}
  COMMENT "Writing the interface's copy of the contract with the back end"
  VERBATIM)
