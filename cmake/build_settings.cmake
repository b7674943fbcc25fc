# Values that a release build sets for its own distribution (cmake -D…); the defaults build a
# program whose updater accepts no update until a key is set.
set(GLIMMERFOLD_UPDATER_ENDPOINT "https://download.vesk.com/glimmerfold-latest.json"
  CACHE STRING "HTTPS address of the signed release manifest")
set(GLIMMERFOLD_UPDATER_PUBKEY ""
  CACHE STRING "base64 text of the minisign public key that updates must verify against")

if(NOT GLIMMERFOLD_UPDATER_ENDPOINT MATCHES "^https://[^/]+/(.*/)?glimmerfold-latest\\.json$")
  message(FATAL_ERROR "GLIMMERFOLD_UPDATER_ENDPOINT must be an https address ending in "
                      "/glimmerfold-latest.json, not '${GLIMMERFOLD_UPDATER_ENDPOINT}'")
endif()
if(NOT GLIMMERFOLD_UPDATER_PUBKEY STREQUAL "" AND
   NOT GLIMMERFOLD_UPDATER_PUBKEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "GLIMMERFOLD_UPDATER_PUBKEY must be base64 text")
endif()

set(GLIMMERFOLD_ANALYTICS_KEY ""
  CACHE STRING "analytics application key, such as A-pr-0123456789; empty: none")
set(GLIMMERFOLD_ANALYTICS_URL ""
  CACHE STRING "https address of the analytics service, without a path; empty: none")
if(NOT GLIMMERFOLD_ANALYTICS_KEY STREQUAL "" AND
   NOT GLIMMERFOLD_ANALYTICS_KEY MATCHES "^[A-Z]-[A-Za-z][A-Za-z]-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]$")
  message(FATAL_ERROR "GLIMMERFOLD_ANALYTICS_KEY must be a capital letter, '-', two letters, '-' "
                      "and ten digits")
endif()
if(NOT GLIMMERFOLD_ANALYTICS_URL STREQUAL "" AND
   NOT GLIMMERFOLD_ANALYTICS_URL MATCHES "^https://[^/]+$")
  message(FATAL_ERROR "GLIMMERFOLD_ANALYTICS_URL must be an https address with no path")
endif()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.hpp.in
  ${CMAKE_BINARY_DIR}/generated/build_settings.hpp @ONLY)
target_include_directories(glimmerfold_core PRIVATE ${CMAKE_BINARY_DIR}/generated)
