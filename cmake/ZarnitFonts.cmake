# The typefaces the user interface draws with (the UI face in two weights), embedded with their licence texts as
# zarnit_common_fonts (namespace PluginFontData). scripts/setup.sh installs them: the icon face
# from Debian, the UI and title faces from the npm registry into .deps/npm.

set(ZARNIT_NPM_DIR "${PROJECT_SOURCE_DIR}/.deps/npm" CACHE PATH "Where scripts/setup.sh installs the npm font packages")
set(zarnit_expo_fonts "${ZARNIT_NPM_DIR}/node_modules/@expo-google-fonts")
set(zarnit_icon_font_dir "/usr/share/fonts/truetype/material-design-icons-iconfont")
set(zarnit_icon_font_doc "/usr/share/doc/fonts-material-design-icons-iconfont/copyright")

set(zarnit_font_inputs
    "${zarnit_expo_fonts}/ibm-plex-mono/500Medium/IBMPlexMono_500Medium.ttf"
    "${zarnit_expo_fonts}/ibm-plex-mono/700Bold/IBMPlexMono_700Bold.ttf"
    "${zarnit_expo_fonts}/ibm-plex-mono/LICENSE_FONT"
    "${zarnit_expo_fonts}/audiowide/400Regular/Audiowide_400Regular.ttf"
    "${zarnit_expo_fonts}/audiowide/LICENSE_FONT"
    "${zarnit_icon_font_dir}/MaterialIcons-Regular.ttf"
    "${zarnit_icon_font_doc}"
    "/usr/share/common-licenses/Apache-2.0")
foreach(input IN LISTS zarnit_font_inputs)
    if(NOT EXISTS "${input}")
        message(FATAL_ERROR "Missing ${input}: run scripts/setup.sh (or ./test.sh) to install the fonts")
    endif()
endforeach()

# Resource names come from file names, so every file gets a name of its own here.
set(zarnit_font_dir "${CMAKE_BINARY_DIR}/fonts")
file(MAKE_DIRECTORY "${zarnit_font_dir}")
configure_file("${zarnit_expo_fonts}/ibm-plex-mono/500Medium/IBMPlexMono_500Medium.ttf" "${zarnit_font_dir}/UiFace.ttf" COPYONLY)
configure_file("${zarnit_expo_fonts}/ibm-plex-mono/700Bold/IBMPlexMono_700Bold.ttf" "${zarnit_font_dir}/UiBoldFace.ttf" COPYONLY)
configure_file("${zarnit_expo_fonts}/ibm-plex-mono/LICENSE_FONT" "${zarnit_font_dir}/UiFaceLicence.txt" COPYONLY)
configure_file("${zarnit_expo_fonts}/audiowide/400Regular/Audiowide_400Regular.ttf" "${zarnit_font_dir}/TitleFace.ttf" COPYONLY)
configure_file("${zarnit_expo_fonts}/audiowide/LICENSE_FONT" "${zarnit_font_dir}/TitleFaceLicence.txt" COPYONLY)
configure_file("${zarnit_icon_font_dir}/MaterialIcons-Regular.ttf" "${zarnit_font_dir}/IconFace.ttf" COPYONLY)
# The icon face's copyright names its licence by reference; the full text goes along with it.
file(READ "${zarnit_icon_font_doc}" zarnit_icon_copyright)
file(READ "/usr/share/common-licenses/Apache-2.0" zarnit_apache_licence)
file(WRITE "${zarnit_font_dir}/IconFaceLicence.txt.in" "${zarnit_icon_copyright}\n\n${zarnit_apache_licence}")
configure_file("${zarnit_font_dir}/IconFaceLicence.txt.in" "${zarnit_font_dir}/IconFaceLicence.txt" COPYONLY)

juce_add_binary_data(zarnit_common_fonts
    NAMESPACE PluginFontData
    HEADER_NAME PluginFontData.h
    SOURCES
        "${zarnit_font_dir}/UiFace.ttf" "${zarnit_font_dir}/UiBoldFace.ttf" "${zarnit_font_dir}/UiFaceLicence.txt"
        "${zarnit_font_dir}/TitleFace.ttf" "${zarnit_font_dir}/TitleFaceLicence.txt"
        "${zarnit_font_dir}/IconFace.ttf" "${zarnit_font_dir}/IconFaceLicence.txt")
