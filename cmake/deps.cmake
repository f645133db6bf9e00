# Header-only libraries from Debian's packages, for both builds.
#
# The cross build cannot take the host's package config as it is: that would
# put the host's /usr/include on the MinGW include path. It gets a folder
# holding only the library's headers instead (a symbolic link), found once
# here so every folder of the project sees the same GLOBAL target.

# ostriva_header_only(TARGET HEADER SUBDIR): an imported target whose include
# folder holds only /usr/include/SUBDIR (found through HEADER).
function(ostriva_header_only target header subdir)
  string(MAKE_C_IDENTIFIER ${subdir} id)
  find_path(OSTRIVA_${id}_INCLUDE ${header}
    PATHS /usr/include /usr/local/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(dir ${CMAKE_BINARY_DIR}/third_party/${id}-include)
  file(MAKE_DIRECTORY ${dir})
  file(CREATE_LINK ${OSTRIVA_${id}_INCLUDE}/${subdir} ${dir}/${subdir} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${dir}
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${dir})
endfunction()

# nlohmann/json: the JSON reader and writer.
ostriva_header_only(nlohmann_json::nlohmann_json nlohmann/json.hpp nlohmann)

# Boost: Beast and Asio for the local UI server.
ostriva_header_only(Boost::headers boost/version.hpp boost)
