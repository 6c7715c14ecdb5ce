# Warnings for every C++ target of the directory that includes this file and of its sub-folders;
# ZUV_WERROR turns them into errors (on by default when the environment has CI=true).
if("$ENV{CI}" STREQUAL "true")
  set(zuv_werror_default ON)
else()
  set(zuv_werror_default OFF)
endif()
option(ZUV_WERROR "Treat compiler warnings as errors" ${zuv_werror_default})

# Aggregates are initialised with their leading members only, on purpose (the rest keep their defaults).
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wshadow;-Wno-missing-field-initializers>")
if(ZUV_WERROR)
  add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:-Werror>")
endif()
