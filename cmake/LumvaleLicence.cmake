# lv_write_licence_text(<output>): the program's notice, then each library the
# build links with its licence as its Debian package's copyright file states it.
function(lv_write_licence_text output)
    set(libraries
        "Qt 6|libqt6core6"
        "SQLite|libsqlite3-0"
        "libheif|libheif1"
        "libjpeg-turbo|libjpeg62-turbo"
        "FFmpeg (libavformat)|libavformat[0-9]*"
        "FFmpeg (libavcodec)|libavcodec[0-9]*"
        "FFmpeg (libavutil)|libavutil[0-9]*"
        "FFmpeg (libswscale)|libswscale[0-9]*"
        "Exiv2|libexiv2-[0-9]*"
        "ICU|libicu[0-9]*"
        "simdjson|libsimdjson[0-9]*"
        "GLib|libglib2.0-0*")
    set(text "Lumvale ${PROJECT_VERSION}\n\nLumvale is free software: you can redistribute it and/or modify it under the terms of the GNU General Public License as published by the Free Software Foundation, either version 3 of the License, or (at your option) any later version.\n\nLumvale is distributed in the hope that it will be useful, but WITHOUT ANY WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. See the GNU General Public License for more details: https://www.gnu.org/licenses/gpl-3.0.html\n\nThis build links the libraries below.\n")
    foreach(entry ${libraries})
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 name)
        list(GET parts 1 package)
        file(GLOB copyrights /usr/share/doc/${package}/copyright)
        string(APPEND text "\n\n==================== ${name} ====================\n\n")
        if(copyrights)
            list(GET copyrights 0 copyright)
            file(READ ${copyright} licence)
            string(APPEND text "${licence}")
        else()
            string(APPEND text "(The licence of ${name} was not found on the system that made this build.)\n")
        endif()
    endforeach()
    file(WRITE ${output} "${text}")
endfunction()
