# What `cmake --install` puts under the prefix, and the Debian package made from it.
install(TARGETS lumvale lumvale-library RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/images DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(LUMVALE_PACKAGE_MAINTAINER "Lumvale developers <developers@lumvale.example>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumvale)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Back up a photo library into ordinary folders")
set(CPACK_PACKAGE_DESCRIPTION "Lumvale copies the photos and videos of a photo library into folders by month, \
Favorites, albums and shared albums, with edited versions, originals, Live Photo videos and HEIC-to-JPEG \
conversion. It never changes the library and never overwrites, moves or deletes what lies in the destination.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LUMVALE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded as plugins, so no linked library names them: other image formats, and the opener of links.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
if(LUMVALE_WEBSITE_URL)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LUMVALE_WEBSITE_URL})
endif()
include(CPack)
