# The hardening Debian's own packages are built with (dpkg-buildflags): fortified libc calls,
# a stack protector, stack clash and control-flow protection, and a read-only relocation table
# bound at start. The package is made from the release build, so every optimised Linux build
# gets them and the tests run the program that is shipped. _FORTIFY_SOURCE needs optimisation,
# so a Debug build (the sanitizer build is one) goes without.
if(NOT WIN32)
  set(optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_definitions($<${optimised}:_FORTIFY_SOURCE=2>)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
