# Builds the Debian package of BUILD_DIR with CPack into WORK_DIR and checks
# it as Debian and a user would: it holds exactly the programs (PROGRAMS,
# separated by commas), radphoto, their manual pages compressed with a date,
# the changelog, the copyright file and the Slurm example; its dependencies
# name the image libraries; a second build with the same SOURCE_DATE_EPOCH
# gives the same bytes; lintian, when LINTIAN names it, finds no error and no warning;
# unpacked into a scratch root with dpkg -x, the installed radphoto turns a
# small photograph (SHRINK makes it from SOURCE_DIR's sample) into a PNG
# with the programs beside it.
set(work ${WORK_DIR})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

include(${CMAKE_CURRENT_LIST_DIR}/run_ok.cmake)

set(ENV{SOURCE_DATE_EPOCH} 1700000000)
foreach(build first second)
  run_ok(${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -G DEB -B ${work}/${build})
  file(GLOB debs ${work}/${build}/*.deb)
  list(LENGTH debs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made ${count} packages: ${debs}")
  endif()
  file(SHA256 ${debs} sum_${build})
endforeach()
if(NOT sum_first STREQUAL sum_second)
  message(FATAL_ERROR "two packages of one build with SOURCE_DATE_EPOCH set differ")
endif()

# The files it holds (directories left out), as paths from the root.
execute_process(COMMAND dpkg-deb --contents ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb cannot list ${debs}")
endif()
string(REGEX MATCHALL "\\./[^\n]*[^/\n]\n" lines "${listing}")
set(files "")
foreach(line ${lines})
  string(REGEX REPLACE "^\\.(/[^\n]*)\n$" "\\1" path "${line}")
  list(APPEND files ${path})
endforeach()
string(REPLACE "," ";" programs "${PROGRAMS}")
set(want /usr/share/doc/radsuite/copyright /usr/share/doc/radsuite/changelog.gz
         /usr/share/doc/radsuite/examples/radphoto-array.sbatch)
foreach(program ${programs} radphoto)
  list(APPEND want /usr/bin/${program} /usr/share/man/man1/${program}.1.gz)
endforeach()
set(missing ${want})
list(REMOVE_ITEM missing ${files})
set(extra ${files})
list(REMOVE_ITEM extra ${want})
if(missing OR extra)
  message(FATAL_ERROR "package contents: missing '${missing}'; unexpected '${extra}'")
endif()

# Computed dependencies: the libraries the programs link, whatever their
# package names' versions.
execute_process(COMMAND dpkg-deb --field ${debs} Depends OUTPUT_VARIABLE depends)
foreach(library libopenexr libpng libjpeg libstdc\\+\\+ libc6)
  if(NOT depends MATCHES "(^|, )${library}")
    message(FATAL_ERROR "package depends on '${depends}', which names no ${library}")
  endif()
endforeach()

if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning --no-tag-display-limit ${debs}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian finds fault with the package (status ${status}):\n${out}${err}")
  endif()
endif()

# Installed into a scratch root, the helper finds its programs beside it and
# every manual page is dated.
set(root ${work}/root)
run_ok(dpkg -x ${debs} ${root})
foreach(program ${programs} radphoto)
  execute_process(COMMAND gzip -dc ${root}/usr/share/man/man1/${program}.1.gz
                  OUTPUT_VARIABLE page RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT page MATCHES "^\\.TH [^ ]+ 1 \"[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\" ")
    string(REGEX MATCH "^[^\n]*" title "${page}")
    message(FATAL_ERROR "${program}.1.gz in the package: gzip status ${status}, title '${title}'")
  endif()
endforeach()
run_ok(${SHRINK} ${SOURCE_DIR}/data/forest.exr ${work}/small.exr 64)
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=SUITE_BIN PATH=/usr/bin:/bin
                        ${root}/usr/bin/radphoto ${work}/small.exr ${work}/small.png
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed radphoto: status ${status}, stdout '${out}', stderr '${err}'")
endif()
# PNG signature, then the IHDR chunk: width 16 and height 8, big-endian.
file(READ ${work}/small.png head HEX LIMIT 24)
if(NOT head STREQUAL "89504e470d0a1a0a0000000d494844520000001000000008")
  message(FATAL_ERROR "installed radphoto wrote no 16x8 PNG: ${head}")
endif()
file(REMOVE_RECURSE ${work})
