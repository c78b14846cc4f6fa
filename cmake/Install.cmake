# Install rules: both programs into bin, the Message module into a private folder under the library
# folder, desktop entries, icons, AppStream metainfo, manual pages and the README. The programs find
# the module relative to their own folder, so an installed tree can be moved as a whole.
include(GNUInstallDirs)

set(VK_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/velmora)
file(RELATIVE_PATH vk_bin_to_module /${CMAKE_INSTALL_BINDIR} /${VK_MODULE_DIR})
# The build tree keeps working as before: there the module lies beside the programs. Installed, the
# program looks in the module folder by its own path (a sanitizer's dlopen hides the run path).
set_target_properties(velmora PROPERTIES INSTALL_RPATH "$ORIGIN/${vk_bin_to_module}")
target_compile_definitions(vk_platform PRIVATE VK_MODULE_FROM_PROGRAM="${vk_bin_to_module}")

install(TARGETS velmora krastel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS Message LIBRARY DESTINATION ${VK_MODULE_DIR})

set(vk_data ${PROJECT_SOURCE_DIR}/data)
foreach(app net.velmora.Velmora net.velmora.Krastel)
    install(FILES ${vk_data}/${app}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${vk_data}/${app}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${vk_data}/icons/${app}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endforeach()
# Every manual page under data/man, whichever programs have one.
file(GLOB vk_man_pages CONFIGURE_DEPENDS ${vk_data}/man/*.1)
install(FILES ${vk_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmora-krastel)
# Bash completion, where bash-completion looks for it on demand.
install(FILES ${vk_data}/completion/velmora DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
