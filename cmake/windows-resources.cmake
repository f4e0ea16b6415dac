# The Windows programs' identity: version information and the application
# manifest, one template each for every program (packaging/windows/).
#
# The version and the company are settings of the build, so that
# scripts/build-msi.sh can give a package's programs its own.
set(MORVANE_FILE_VERSION "${PROJECT_VERSION}" CACHE STRING
    "Windows: the programs' file and product version, X.Y.Z (build-msi.sh --version)")
set(MORVANE_COMPANY "Morvane" CACHE STRING
    "Windows: the programs' CompanyName and the package's publisher (build-msi.sh --company)")
set(MORVANE_COPYRIGHT "" CACHE STRING
    "Windows: the programs' LegalCopyright; empty: the company's name after a copyright sign")
if(NOT MORVANE_FILE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "MORVANE_FILE_VERSION wants three numbers, not '${MORVANE_FILE_VERSION}'")
endif()

# morvane_windows_resources(TARGET FILE_NAME DESCRIPTION): gives TARGET its
# version information and manifest.
function(morvane_windows_resources target file_name description)
  string(REPLACE "." "," MORVANE_RC_VERSION_COMMAS "${MORVANE_FILE_VERSION}")
  set(MORVANE_RC_FILE_NAME ${file_name})
  string(REGEX REPLACE "\\.exe$" "" MORVANE_RC_INTERNAL_NAME ${file_name})
  set(MORVANE_RC_DESCRIPTION "${description}")
  set(MORVANE_RC_COMPANY "${MORVANE_COMPANY}")
  set(MORVANE_RC_COPYRIGHT "${MORVANE_COPYRIGHT}")
  if(MORVANE_RC_COPYRIGHT STREQUAL "")
    set(MORVANE_RC_COPYRIGHT "© ${MORVANE_COMPANY}")
  endif()
  foreach(text MORVANE_RC_COMPANY MORVANE_RC_COPYRIGHT)
    if(${text} MATCHES "[\"\n]")
      message(FATAL_ERROR "${text}: no quotes or line breaks, please: '${${text}}'")
    endif()
  endforeach()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/resources-${target})
  set(MORVANE_RC_MANIFEST ${dir}/${MORVANE_RC_INTERNAL_NAME}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in ${MORVANE_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${dir}/identity.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/identity.rc)
  set_property(SOURCE ${dir}/identity.rc APPEND PROPERTY OBJECT_DEPENDS ${MORVANE_RC_MANIFEST})
  # The cache's texts are UTF-8; windres would read them as Windows-1252.
  set_property(SOURCE ${dir}/identity.rc APPEND PROPERTY COMPILE_OPTIONS -c 65001)
endfunction()
