# Install rules: both programs into bin, the Message module into a private folder under the library
# folder, desktop entries, icons, AppStream metainfo, manual pages and the README. The programs find
# the module relative to their own folder, so an installed tree can be moved as a whole.
include(GNUInstallDirs)

# A folder of its own below the package's: a private module, which no library search path holds and
# for which no package needs to run ldconfig (Debian's packaging calls it for any library right in
# or one level below the library folder).
set(VK_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/velmora/modules)
# The window programs, which only the programs in bin start, in the package's private folder.
set(VK_WINDOW_DIR ${CMAKE_INSTALL_LIBDIR}/velmora)
file(RELATIVE_PATH vk_bin_to_module /${CMAKE_INSTALL_BINDIR} /${VK_MODULE_DIR})
file(RELATIVE_PATH vk_bin_to_window /${CMAKE_INSTALL_BINDIR} /${VK_WINDOW_DIR})
file(RELATIVE_PATH vk_window_to_bin /${VK_WINDOW_DIR} /${CMAKE_INSTALL_BINDIR})
file(RELATIVE_PATH vk_window_to_module /${VK_WINDOW_DIR} /${VK_MODULE_DIR})
# The build tree keeps working as before: there the module and the window programs lie beside the
# programs. Installed, the window program looks in the module folder by the launcher's path (a
# sanitizer's dlopen hides the run path).
set_target_properties(velmora-window PROPERTIES INSTALL_RPATH "$ORIGIN/${vk_window_to_module}")
target_compile_definitions(vk_system PRIVATE VK_MODULE_FROM_PROGRAM="${vk_bin_to_module}"
                                             VK_WINDOW_FROM_PROGRAM="${vk_bin_to_window}"
                                             VK_PROGRAM_FROM_WINDOW="${vk_window_to_bin}")

install(TARGETS velmora krastel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS velmora-window krastel-window RUNTIME DESTINATION ${VK_WINDOW_DIR})
install(TARGETS Message LIBRARY DESTINATION ${VK_MODULE_DIR})

set(vk_data ${PROJECT_SOURCE_DIR}/data)
foreach(app net.velmora.Velmora net.velmora.Krastel)
    install(FILES ${vk_data}/${app}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${vk_data}/${app}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${vk_data}/icons/${app}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()
# Documents go in compressed, as Debian's man and doc folders hold them: gzip -n, so the same source
# gives the same bytes. Made when the build is configured; a changed page configures it again.
function(vk_gzip source compressed)
    execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${compressed} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
endfunction()
set(vk_doc_build ${CMAKE_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${vk_doc_build}/man1)

# Every manual page under data/man, whichever programs have one.
file(GLOB vk_man_pages CONFIGURE_DEPENDS ${vk_data}/man/*.1)
foreach(page ${vk_man_pages})
    get_filename_component(name ${page} NAME)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
    vk_gzip(${page} ${vk_doc_build}/man1/${name}.gz)
    install(FILES ${vk_doc_build}/man1/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The package's documents: the README, the copyright in Debian's machine-readable form, and a change
# log naming this version (dated when configured, or at SOURCE_DATE_EPOCH).
string(TIMESTAMP VK_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${vk_data}/doc/changelog.in ${vk_doc_build}/changelog @ONLY)
vk_gzip(${vk_doc_build}/changelog ${vk_doc_build}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${vk_data}/doc/copyright ${vk_doc_build}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-krastel)
# The reference documents the README links to, in a docs folder beside it as in the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/docs/behaviour.md ${PROJECT_SOURCE_DIR}/docs/benchmarks.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-krastel/docs)
# Bash completion, where bash-completion looks for it on demand.
install(FILES ${vk_data}/completion/velmora DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
