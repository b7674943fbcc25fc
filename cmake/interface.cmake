# The web interface: installed with `npm ci`, type-checked and built with Vite into this build
# folder, then packed by our own tool into a C++ source of the object library
# glimmerfold_interface, which the program, the tests and the benchmarks link beside
# glimmerfold_core (the core itself builds without npm). Its objects go on the link line as
# objects, so the layers' archives after them find the table whatever their order. Nothing of it is generated in the source tree except ui/node_modules.
find_program(NPM_EXECUTABLE npm REQUIRED)
find_program(NODE_EXECUTABLE node REQUIRED)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

set(GLIMMERFOLD_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(GLIMMERFOLD_UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(GLIMMERFOLD_UI_MODULES_STAMP ${GLIMMERFOLD_UI_DIR}/node_modules/.package-lock.json)
set(GLIMMERFOLD_UI_BUILD_STAMP ${CMAKE_BINARY_DIR}/ui-build.stamp)
set(GLIMMERFOLD_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)

# npm writes node_modules/.package-lock.json on every install: it stands for the whole folder.
add_custom_command(
  OUTPUT ${GLIMMERFOLD_UI_MODULES_STAMP}
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/npm-ci.sh ${GLIMMERFOLD_UI_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${GLIMMERFOLD_UI_MODULES_STAMP}
  WORKING_DIRECTORY ${GLIMMERFOLD_UI_DIR}
  DEPENDS ${GLIMMERFOLD_UI_DIR}/package.json ${GLIMMERFOLD_UI_DIR}/package-lock.json
  COMMENT "Installing the interface's packages (npm ci)"
  VERBATIM)

file(GLOB_RECURSE GLIMMERFOLD_UI_SOURCES CONFIGURE_DEPENDS
  ${GLIMMERFOLD_UI_DIR}/src/* ${GLIMMERFOLD_UI_DIR}/public/* ${GLIMMERFOLD_UI_DIR}/scripts/*)
add_custom_command(
  OUTPUT ${GLIMMERFOLD_UI_BUILD_STAMP}
  COMMAND ${NODE_EXECUTABLE} node_modules/typescript/bin/tsc --noEmit -p .
  COMMAND ${NODE_EXECUTABLE} node_modules/vite/bin/vite.js build --logLevel warn
          --outDir ${GLIMMERFOLD_UI_DIST} --emptyOutDir
  COMMAND ${NODE_EXECUTABLE} scripts/prerender.mjs ${GLIMMERFOLD_UI_DIST}
          ${CMAKE_BINARY_DIR}/ui-prerender
  COMMAND ${CMAKE_COMMAND} -E touch ${GLIMMERFOLD_UI_BUILD_STAMP}
  WORKING_DIRECTORY ${GLIMMERFOLD_UI_DIR}
  DEPENDS ${GLIMMERFOLD_UI_MODULES_STAMP} ${GLIMMERFOLD_UI_SOURCES}
          ${GLIMMERFOLD_UI_DIR}/index.html ${GLIMMERFOLD_UI_DIR}/vite.config.ts
          ${GLIMMERFOLD_UI_DIR}/tsconfig.json
  COMMENT "Building the interface (tsc, vite build, the first frame ahead of time)"
  VERBATIM)

add_executable(glimmerfold_asset_pack ${CMAKE_SOURCE_DIR}/tools/asset_pack/main.cpp)
target_link_libraries(glimmerfold_asset_pack PRIVATE PkgConfig::BROTLI OpenSSL::Crypto fmt::fmt)

add_custom_command(
  OUTPUT ${GLIMMERFOLD_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND glimmerfold_asset_pack ${GLIMMERFOLD_UI_DIST} ${GLIMMERFOLD_ASSETS_CPP}
  DEPENDS glimmerfold_asset_pack ${GLIMMERFOLD_UI_BUILD_STAMP}
  COMMENT "Packing the interface into the asset table"
  VERBATIM)

add_library(glimmerfold_interface OBJECT ${GLIMMERFOLD_ASSETS_CPP})
target_include_directories(glimmerfold_interface PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(glimmerfold_assets PUBLIC PkgConfig::BROTLI)
