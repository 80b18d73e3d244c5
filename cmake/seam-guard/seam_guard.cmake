# The seam guard: the program's folders (game/, screens/, scores/) hold
# portable code that speaks only the platform layer. kk_guard_seam(TARGET)
# puts folders of stand-in headers first on the target's include path, so
# that a backend's header (SDL, X11, Wayland, emscripten, platform/sdl/,
# platform/terminal/, platform/web/) or a POSIX header stops its build with
# an #error that says why. WITH_POSIX lets POSIX headers through, for the
# score file's save until it sits behind a file service of the platform.

set(KK_SEAM_GUARD ${CMAKE_BINARY_DIR}/seam-guard)

# The backends' libraries, by the names a source would include them.
set(kk_backend_library_headers
  SDL.h SDL2/SDL.h SDL_audio.h SDL2/SDL_audio.h SDL_events.h SDL2/SDL_events.h
  SDL_keyboard.h SDL2/SDL_keyboard.h SDL_render.h SDL2/SDL_render.h
  SDL_syswm.h SDL2/SDL_syswm.h SDL_video.h SDL2/SDL_video.h
  X11/Xlib.h X11/Xutil.h X11/Xatom.h X11/keysym.h X11/XKBlib.h
  wayland-client.h wayland-client-core.h wayland-client-protocol.h wayland-cursor.h
  xkbcommon/xkbcommon.h
  emscripten.h emscripten/emscripten.h emscripten/html5.h emscripten/val.h
  emscripten/bind.h)
# POSIX and Linux, beyond the C and C++ libraries.
set(kk_posix_headers
  unistd.h fcntl.h poll.h dirent.h termios.h dlfcn.h spawn.h netdb.h
  sys/stat.h sys/file.h sys/mman.h sys/ioctl.h sys/wait.h sys/socket.h sys/un.h
  sys/uio.h sys/epoll.h sys/eventfd.h sys/timerfd.h sys/signalfd.h sys/prctl.h
  netinet/in.h arpa/inet.h)
# The backends' own headers, found again at every build.
file(GLOB kk_backend_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/platform/sdl/*.h
     ${PROJECT_SOURCE_DIR}/platform/terminal/*.h
     ${PROJECT_SOURCE_DIR}/platform/web/*.h)

# Written only when they change, so that a new configure builds nothing again.
foreach(header IN LISTS kk_backend_library_headers kk_backend_headers)
  string(CONCAT stand_in
         "#error \"game/, screens/ and scores/ speak only the platform layer: "
         "${header} belongs behind the seam, in a backend of platform/ or in app/\"\n")
  file(CONFIGURE OUTPUT ${KK_SEAM_GUARD}/backends/${header} CONTENT "${stand_in}" @ONLY)
endforeach()
# The C++ library's own headers include some of these (<atomic> includes
# <unistd.h>): they get the real header; only an include of a guarded folder's
# own file (a source, or a header compiled alone by the seam tests) stops.
foreach(header IN LISTS kk_posix_headers)
  string(CONCAT stand_in
         "#if __INCLUDE_LEVEL__ == 1\n"
         "#error \"game/, screens/ and scores/ hold portable code: "
         "${header} belongs in platform/ (platform/linux/ for Linux's own) or in app/\"\n"
         "#else\n#include_next <${header}>\n#endif\n")
  file(CONFIGURE OUTPUT ${KK_SEAM_GUARD}/posix/${header} CONTENT "${stand_in}" @ONLY)
endforeach()

function(kk_guard_seam target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "WITH_POSIX" "" "")
  target_include_directories(${target} BEFORE PRIVATE ${KK_SEAM_GUARD}/backends)
  if(NOT arg_WITH_POSIX)
    target_include_directories(${target} BEFORE PRIVATE ${KK_SEAM_GUARD}/posix)
  endif()
endfunction()
