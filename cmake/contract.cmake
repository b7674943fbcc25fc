# The interface's copy of the contract it shares with the back end, apart from the formats
# (cmake/format_table.cmake), ui/src/lib/contract.generated.ts, is written by the tool
# glimmerfold_contract from the back end's tables (commands, codes with their message keys,
# events, the shell's operations) and committed, so the interface type-checks and tests without
# a C++ build. The target contract (`make contract`) writes it again, with the format table; a
# test fails while the committed copy differs. The tool
# reads the command table, so it links the whole core; an empty asset table stands in for the
# interface's, whose build type-checks against what the tool writes and so must come after it.
# The checks of the commands' answers, which need the schema library, are a module of their own,
# ui/src/lib/answerChecks.generated.ts, written by the same tool from the same tables.
set(GLIMMERFOLD_CONTRACT_MODULE ${CMAKE_SOURCE_DIR}/ui/src/lib/contract.generated.ts)
set(GLIMMERFOLD_ANSWER_CHECKS_MODULE ${CMAKE_SOURCE_DIR}/ui/src/lib/answerChecks.generated.ts)
add_executable(glimmerfold_contract ${CMAKE_SOURCE_DIR}/tools/contract/main.cpp
               ${CMAKE_SOURCE_DIR}/tools/format_table/no_assets.cpp)
target_link_libraries(glimmerfold_contract PRIVATE glimmerfold_core)
# The target writes the whole contract: the format table's module too (cmake/format_table.cmake).
add_custom_target(contract
  COMMAND glimmerfold_contract ${GLIMMERFOLD_CONTRACT_MODULE} ${GLIMMERFOLD_ANSWER_CHECKS_MODULE}
  COMMAND glimmerfold_format_table ${GLIMMERFOLD_FORMAT_MODULE}
  COMMENT "Writing the interface's copy of the contract with the back end"
  VERBATIM)
