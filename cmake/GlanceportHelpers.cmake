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

# The toolkit and standard headers that nearly every source of ours includes, parsed once per
# target instead of once per source: they are half of a typical source's compile time.
set(GP_COMMON_HEADERS
  <QObject> <QString> <QStringList> <QList> <QHash> <QVariant> <QVariantMap> <QPointer>
  <QTimer> <QUrl> <QColor> <QCoreApplication> <QQmlEngine> <QQuickItem> <QCoro/QCoroTask>
  <algorithm> <chrono> <functional> <map> <memory> <optional> <vector>)
option(GP_PRECOMPILED_HEADERS "Precompile the common headers of each target" ON)
function(gp_common_headers target)
  if(GP_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${GP_COMMON_HEADERS} ${ARGN})
  endif()
endfunction()
