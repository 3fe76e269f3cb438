# Installation of tidyscan and its companions: the two programs, the man
# pages and the bash completion, all at destinations relative to the install
# prefix.

include(GNUInstallDirs)

set(TIDYSCAN_MAN_PAGES ${PROJECT_SOURCE_DIR}/man/tidyscan.1
                       ${PROJECT_SOURCE_DIR}/man/tidyscan-each.1)

# Debian wants man pages compressed with gzip -9n (no time stamp); man reads
# them either way.
find_program(TIDYSCAN_GZIP gzip)
option(TIDYSCAN_GZIP_MAN "Install the man pages gzip-compressed" ON)
if(TIDYSCAN_GZIP_MAN AND TIDYSCAN_GZIP)
  set(installed_pages)
  foreach(page ${TIDYSCAN_MAN_PAGES})
    get_filename_component(page_name ${page} NAME)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${page_name}.gz)
    add_custom_command(
      OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory
              ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${TIDYSCAN_GZIP} ${page}
              ${compressed}
      DEPENDS ${page}
      COMMENT "Compressing ${page_name}"
      VERBATIM)
    list(APPEND installed_pages ${compressed})
  endforeach()
  add_custom_target(tidyscan_man_pages ALL DEPENDS ${installed_pages})
else()
  set(installed_pages ${TIDYSCAN_MAN_PAGES})
endif()

install(TARGETS tidyscan tidyscan-each RUNTIME
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${installed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads completions/NAME when NAME is first completed; one
# script serves both commands.
foreach(command tidyscan tidyscan-each)
  install(
    FILES ${PROJECT_SOURCE_DIR}/completions/tidyscan.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME ${command})
endforeach()
