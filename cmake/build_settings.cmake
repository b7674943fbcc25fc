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

# The vision engines' downloads. The catalogue is the updater's manifest (its "infer" key). A
# digest that begins with PLACEHOLDER is not pinned: such a download is refused before any request.
set(GLIMMERFOLD_ENGINE_PLATFORM "linux-x86_64"
  CACHE STRING "the platform entry of the engine catalogue that this build reads")
set(GLIMMERFOLD_SITE_URL "https://vesk.com/"
  CACHE STRING "home page of the maker's web site, sent as Referer with engine downloads")
set(GLIMMERFOLD_REALESRGAN_URL
  "https://github.com/xinntao/Real-ESRGAN/releases/download/v0.2.5.0/realesrgan-ncnn-vulkan-20220424-ubuntu.zip"
  CACHE STRING "https address of the Real-ESRGAN 20220424 release archive for this platform")
# The published files' digests (realesrgan-ncnn-vulkan-20220424-ubuntu.zip, 46,931,474 bytes;
# onnx/model.onnx at the model address's fixed revision, 224,005,088 bytes).
set(GLIMMERFOLD_REALESRGAN_SHA256
  "e5aa6eb131234b87c0c51f82b89390f5e3e642b7b70f2b9bbe95b6a285a40c96"
  CACHE STRING "SHA-256 digest (64 hexadecimal digits) of the Real-ESRGAN archive")
set(GLIMMERFOLD_CUTOUT_MODEL_URL
  "https://huggingface.co/onnx-community/BiRefNet_lite-ONNX/resolve/f82954f197e4671c1934c01d7dd85b9687c011b9/onnx/model.onnx?download=true"
  CACHE STRING "https address of the cut-out model (BiRefNet lite, ONNX)")
set(GLIMMERFOLD_CUTOUT_MODEL_SHA256
  "5600024376f572a557870a5eb0afb1e5961636bef4e1e22132025467d0f03333"
  CACHE STRING "SHA-256 digest (64 hexadecimal digits) of the cut-out model")
if(NOT GLIMMERFOLD_ENGINE_PLATFORM MATCHES "^[a-z0-9_-]+$")
  message(FATAL_ERROR "GLIMMERFOLD_ENGINE_PLATFORM must be a platform name such as linux-x86_64")
endif()
if(NOT GLIMMERFOLD_SITE_URL MATCHES "^https://[^/]+/$")
  message(FATAL_ERROR "GLIMMERFOLD_SITE_URL must be an https address ending in its host and /")
endif()
foreach(address GLIMMERFOLD_REALESRGAN_URL GLIMMERFOLD_CUTOUT_MODEL_URL)
  if(NOT ${address} MATCHES "^https://[^/]+/")
    message(FATAL_ERROR "${address} must be an https address")
  endif()
endforeach()
foreach(digest GLIMMERFOLD_REALESRGAN_SHA256 GLIMMERFOLD_CUTOUT_MODEL_SHA256)
  if(NOT ${digest} MATCHES "^([0-9A-Fa-f]+|PLACEHOLDER.*)$" OR
     (NOT ${digest} MATCHES "^PLACEHOLDER" AND NOT ${digest} MATCHES "^................................................................$"))
    message(FATAL_ERROR "${digest} must be 64 hexadecimal digits or begin with PLACEHOLDER")
  endif()
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.hpp.in
  ${CMAKE_BINARY_DIR}/generated/build_settings.hpp @ONLY)
# The layers that read them (cmake/layers.cmake, GENERATED) find them here.
