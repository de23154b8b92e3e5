# Our own code compiles without warnings; with GP_WERROR they are errors. Generated and
# third-party code is left alone.
function(gp_strict_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${GP_WERROR}>:-Werror>)
  if(GP_SANITIZE)
    # The sanitizers' instrumentation makes GCC's flow analysis see uses of uninitialised
    # values that are not there (in Boost.Beast's parser, for one).
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# RPATH that finds lib/glanceport from bin/ and from lib/glanceport itself, in the build
# tree and after installation alike.
function(gp_runtime_rpath target)
  set_target_properties(${target} PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN;$ORIGIN/../${GP_LIBDIR}")
endfunction()
