# The library in layers: one static library per layer, each linked only to the layers below it;
# a module that calls a module of a higher layer stops the build (the layers and their rules:
# docs/DEVELOPING.md). Every .cpp under src/Quorix, src/Brelmont and src/outside is listed
# in exactly one layer below, by its path under src/; configure stops on one that is in none, on
# one listed twice and on a listed one that is gone. A module goes into the layer of the highest
# module it includes (a stand-in under src/outside as low as the lowest module that uses it).
#
# Users link `quorix`, which brings every layer.

set(QUORIX_LAYERS values base files services link interface)

# The wrap of every program's main is `quorix` itself, ahead of every layer on a link line: the
# main it calls may come from an archive that the line names after `quorix` and before the
# layers (a test framework's), and is found only while the wrap already waits for it.
set(QUORIX_START Quorix/Autodie/Start.cpp)

# values: the value type, text helpers, the JSON codec's pieces and the encoders
set(QUORIX_LAYER_values
  Quorix/Encoder/JSON.cpp
  Quorix/Encoder/Printable.cpp
  Quorix/Encoder/Tiny.cpp
  Quorix/Encoder/URI.cpp
  Quorix/JSON/Bytes.cpp
  Quorix/JSON/Encode.cpp
  Quorix/JSON/Unicode.cpp
  Quorix/Set.cpp
  Quorix/UTF8/Strict.cpp
  Quorix/Value.cpp
  outside/Quorix/Encoder/ASCII.cpp
  outside/Quorix/Encoder/Punycode.cpp
  outside/Quorix/Encoder/Tiny/Rare.cpp
  outside/Quorix/QUCONF.cpp
  outside/Quorix/QUDATA.cpp
)
# base: exceptions, logging, the module registry, exact-mode opens, the JSON loader, guards
set(QUORIX_LAYER_base
  Quorix/Autodie.cpp
  Quorix/BinCheck.cpp
  Quorix/Buffer.cpp
  Quorix/Carp.cpp
  Quorix/Debug.cpp
  Quorix/Destruct.cpp
  Quorix/Exception.cpp
  Quorix/Fcntl.cpp
  Quorix/Fcntl/Constants.cpp
  Quorix/FileHandle.cpp
  Quorix/FileUtils/Open.cpp
  Quorix/Finally.cpp
  Quorix/IxHash.cpp
  Quorix/JSON.cpp
  Quorix/LoadFile.cpp
  Quorix/LoadFile/ReadFast.cpp
  Quorix/LoadModule.cpp
  Quorix/LoadModule/Lazy.cpp
  Quorix/Logger.cpp
  Quorix/Signal/Defer.cpp
  Quorix/Syscall.cpp
  Quorix/Time/Local.cpp
  Quorix/TimeHiRes.cpp
  Quorix/Umask.cpp
  outside/Quorix/Courier.cpp
  outside/Quorix/FileUtils/Attr.cpp
  outside/Quorix/Notify.cpp
  outside/Quorix/Parser/Vars.cpp
  outside/Quorix/QUVAR.cpp
  outside/Quorix/Server/Utils.cpp
  outside/Quorix/Time.cpp
)
# files: lock files, transactional state files, temporary files, random names
set(QUORIX_LAYER_files
  Quorix/FHUtils/Blocking.cpp
  Quorix/FHUtils/Tiny.cpp
  Quorix/FileUtils/Write.cpp
  Quorix/Inotify.cpp
  Quorix/Mkdir.cpp
  Quorix/Rand.cpp
  Quorix/Rand/Get.cpp
  Quorix/SafeFile.cpp
  Quorix/SafeFile/Replace.cpp
  Quorix/SafeFile/_temp.cpp
  Quorix/SafeFileLock.cpp
  Quorix/Transaction/File/Base.cpp
  Quorix/Transaction/File/BaseReader.cpp
  Quorix/Transaction/File/JSON.cpp
  Quorix/Transaction/File/Read/JSON.cpp
  outside/Quorix/FileUtils/Access.cpp
  outside/Quorix/Hash.cpp
  outside/Quorix/SafeFile/LockInfoCache.cpp
  outside/Quorix/SafeFile/LockWatcher.cpp
)
# services: HTTPS client, public suffixes, API tokens, server roles, templates, locale
set(QUORIX_LAYER_services
  Quorix/App.cpp
  Quorix/CPAN/Locale/Maketext.cpp
  Quorix/CPAN/Locale/Maketext/Utils.cpp
  Quorix/CPAN/Locale/Maketext/Utils/Dates.cpp
  Quorix/CPAN/Locale/Maketext/Utils/Languages.cpp
  Quorix/CPAN/Locale/Maketext/Utils/Lexicons.cpp
  Quorix/CPAN/Locale/Maketext/Utils/Lists.cpp
  Quorix/CPAN/Locale/Maketext/Utils/Markup.cpp
  Quorix/CPAN/Locale/Maketext/Utils/Numbers.cpp
  Quorix/CPAN/Locale/Maketext/Utils/Output.cpp
  Quorix/DateUtils.cpp
  Quorix/EncoderObj.cpp
  Quorix/Form.cpp
  Quorix/Form/MultiPartReader.cpp
  Quorix/Form/Param.cpp
  Quorix/HTTP/Client.cpp
  Quorix/HTTP/QueryString/Legacy.cpp
  Quorix/HTTP/Tiny/FastSSLVerify.cpp
  Quorix/IP/Network.cpp
  Quorix/LangTags.cpp
  Quorix/Locale.cpp
  Quorix/Locale/Information.cpp
  Quorix/Locale/Utils.cpp
  Quorix/LocaleString.cpp
  Quorix/PrivCall/Serializer.cpp
  Quorix/PublicSuffix.cpp
  Quorix/Security/Authn/APITokens.cpp
  Quorix/Security/Authn/APITokens/Validate.cpp
  Quorix/Security/Authn/APITokens/Write.cpp
  Quorix/Server/Type.cpp
  Quorix/Server/Type/Profile.cpp
  Quorix/Sprintf.cpp
  Quorix/Sys/Hostname.cpp
  Quorix/Sys/Uname.cpp
  Quorix/Template.cpp
  Quorix/Template/Engine/Context.cpp
  Quorix/Template/Engine/Document.cpp
  Quorix/Template/Engine/Parser.cpp
  Quorix/Template/Engine/Provider.cpp
  Quorix/Template/Engine/Stash.cpp
  Quorix/Template/Engine/Toolkit.cpp
  Quorix/Template/Engine/VMethods.cpp
  Quorix/Template/Files.cpp
  Quorix/Template/Plugin/Encoder.cpp
  Quorix/Template/Plugin/JSON.cpp
  Quorix/Template/Plugin/VarCache.cpp
  Quorix/Template/Shared.cpp
  Quorix/Validate/Time.cpp
  outside/Quorix/CPAN/Locales.cpp
  outside/Quorix/CPAN/Locales/DB/CharacterOrientation/Tiny.cpp
  outside/Quorix/CPAN/Locales/DB/LocaleDisplayPattern/Tiny.cpp
  outside/Quorix/CachedCommand/Utils.cpp
  outside/Quorix/Config/HasQuUserFile.cpp
  outside/Quorix/Config/LoadQuConf.cpp
  outside/Quorix/Config/LoadQuUserFile/CurrentUser.cpp
  outside/Quorix/Cookies.cpp
  outside/Quorix/DataStore.cpp
  outside/Quorix/DateTime.cpp
  outside/Quorix/DateTime/Locale.cpp
  outside/Quorix/JS/Variations.cpp
  outside/Quorix/Locale/Utils/Api1.cpp
  outside/Quorix/Locale/Utils/DateTime.cpp
  outside/Quorix/Locale/Utils/Display.cpp
  outside/Quorix/Locale/Utils/Fallback.cpp
  outside/Quorix/Locale/Utils/Legacy.cpp
  outside/Quorix/Locale/Utils/User.cpp
  outside/Quorix/Locale/Utils/User/Modify.cpp
  outside/Quorix/Locale/Utils/V3rdparty.cpp
  outside/Quorix/PwCache.cpp
  outside/Quorix/Quota.cpp
  outside/Quorix/SafeDir/MK.cpp
  outside/Quorix/Security/Authn/APIToken/Object.cpp
  outside/Quorix/Security/Authn/APIToken/brelmont.cpp
  outside/Quorix/Server/Type/Change/Backend.cpp
  outside/Quorix/Server/Type/Profile/Descriptions.cpp
  outside/Quorix/Server/Type/Role.cpp
  outside/Quorix/Sys/Hostname/Fallback.cpp
  outside/Quorix/Template/Globber.cpp
  outside/Quorix/Template/Plugin/Outside.cpp
  outside/Quorix/Time/ISO.cpp
  outside/Quorix/Timezones.cpp
  outside/Quorix/User.cpp
  outside/Quorix/Validate/AnyAllMatcher.cpp
  outside/Quorix/Validate/IP.cpp
)
# dashboard link: the link's command line, token, challenge, call-back and state
set(QUORIX_LAYER_link
  Quorix/WPDashboard/CLI.cpp
  Quorix/WPDashboard/CLI/connected_via_handshake.cpp
  Quorix/WPDashboard/CLI/run.cpp
  Quorix/WPDashboard/CLI/state.cpp
  Quorix/WPDashboard/Challenge.cpp
  Quorix/WPDashboard/Client.cpp
  Quorix/WPDashboard/JWT.cpp
  Quorix/WPDashboard/LinkState.cpp
  Quorix/WPDashboard/StateFile.cpp
  Quorix/WPDashboard/TokenState.cpp
)
# interface: the administration interface's modules and the endpoint
set(QUORIX_LAYER_interface
  Brelmont/ACLS.cpp
  Brelmont/ACLS/Data.cpp
  Brelmont/API/V1/Tokens.cpp
  Brelmont/API/V1/Utils.cpp
  Brelmont/CGI/WPDashboard/Accept.cpp
  Brelmont/CGI/WPDashboard/AcceptVerify.cpp
  Brelmont/Hooks.cpp
  outside/Brelmont/ACLS/Cache.cpp
  outside/Brelmont/Theme.cpp
  outside/Quorix/AcctUtils/Domain.cpp
  outside/Quorix/Component.cpp
  outside/Quorix/Config/ConfigObj.cpp
  outside/Quorix/Hostname.cpp
  outside/Quorix/Reseller.cpp
)

# Checks that every module is in exactly one layer and makes the layer libraries quorix_<layer>,
# each linked PUBLIC to the one below; then `quorix` (the wrap of main) over the top one.
function(quorix_add_layers)
  file(GLOB_RECURSE present CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/src
    ${PROJECT_SOURCE_DIR}/src/Quorix/*.cpp
    ${PROJECT_SOURCE_DIR}/src/Brelmont/*.cpp
    ${PROJECT_SOURCE_DIR}/src/outside/*.cpp)
  set(listed ${QUORIX_START})
  set(problems "")
  foreach(layer ${QUORIX_LAYERS})
    foreach(source ${QUORIX_LAYER_${layer}})
      if(source IN_LIST listed)
        string(APPEND problems "\n  src/${source} is listed in two layers (keep it in one)")
      elseif(NOT source IN_LIST present)
        string(APPEND problems "\n  src/${source} is listed in the layer ${layer} but does not exist")
      endif()
      list(APPEND listed ${source})
    endforeach()
  endforeach()
  foreach(source ${present})
    if(NOT source IN_LIST listed)
      string(APPEND problems "\n  src/${source} is in no layer: add it to QUORIX_LAYER_<layer> in "
                             "cmake/layers.cmake, in the layer of the highest module it includes")
    endif()
  endforeach()
  if(problems)
    message(FATAL_ERROR "The library's layers (cmake/layers.cmake, see docs/DEVELOPING.md):"
                        "${problems}")
  endif()

  set(below "")
  foreach(layer ${QUORIX_LAYERS})
    list(TRANSFORM QUORIX_LAYER_${layer} PREPEND ${PROJECT_SOURCE_DIR}/src/ OUTPUT_VARIABLE sources)
    add_library(quorix_${layer} STATIC ${sources})
    if(below)
      target_link_libraries(quorix_${layer} PUBLIC ${below})
    endif()
    set(below quorix_${layer})
  endforeach()
  list(TRANSFORM QUORIX_START PREPEND ${PROJECT_SOURCE_DIR}/src/ OUTPUT_VARIABLE sources)
  add_library(quorix STATIC ${sources})
  target_link_libraries(quorix PUBLIC ${below})
  # The whole library as link items, top layer first: a program that links a static archive of
  # its own (GoogleTest) names these before it. Linked after such an archive, each layer would be
  # searched for the standard-library symbols the archive needs, and any module that happens to
  # hold an inline copy of one would be pulled in with everything it calls.
  set(order quorix)
  foreach(layer ${QUORIX_LAYERS})
    list(INSERT order 1 quorix_${layer})
  endforeach()
  set(QUORIX_LINK_ITEMS ${order} PARENT_SCOPE)

  # A program's link catches a call into a higher layer only when nothing else pulled the higher
  # module in already; cmake/check_layers.py reads every object of every layer, so the build
  # stops on any such call before anything links the library.
  set(archives "")
  set(layer_targets "")
  foreach(layer ${QUORIX_LAYERS})
    list(APPEND archives ${layer}=$<TARGET_FILE:quorix_${layer}>)
    list(APPEND layer_targets quorix_${layer})
  endforeach()
  set(stamp ${PROJECT_BINARY_DIR}/layers.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_layers.py ${CMAKE_NM} ${stamp} ${archives}
    DEPENDS ${layer_targets} ${PROJECT_SOURCE_DIR}/cmake/check_layers.py
    COMMENT "Checking that no layer calls into a higher one"
    VERBATIM)
  add_custom_target(quorix_layer_check DEPENDS ${stamp})
  add_dependencies(quorix quorix_layer_check)
endfunction()
