# Run at build time (cmake -P) after the executable is built: the man pages
# and shell completions, all made from the program's own --help, so that a new
# verb or option appears in them by itself.
#
#   TOLVANE    the executable          OUT        the folder to write into
#   HELP2MAN   help2man, or empty      SOURCE_DIR the source tree (cmake/*.h2m)
#   RELEASE_EPOCH  the pages' date where SOURCE_DATE_EPOCH is not set
#
# OUT/man1/tolvane.1.gz and tolvane-VERB.1.gz for every verb that
# `tolvane --help` lists; OUT/completions/tolvane (bash) and _tolvane (zsh).

function(help_of words out)
  execute_process(COMMAND ${TOLVANE} ${words} --help OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${TOLVANE} ${words} --help failed")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The verbs and their one-line descriptions, from the list that ends --help.
help_of("" top_help)
string(REGEX REPLACE ".*\nSubcommands[^\n]*\n" "" verb_lines "${top_help}")
string(REGEX MATCHALL "  [a-z][a-z0-9-]*  +[^\n]*" verb_lines "${verb_lines}")
set(verbs "")
foreach(line IN LISTS verb_lines)
  string(REGEX MATCH "^  ([a-z0-9-]+)  +(.*)$" _ "${line}")
  list(APPEND verbs ${CMAKE_MATCH_1})
  set(summary_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
if(NOT verbs)
  message(FATAL_ERROR "tolvane --help lists no verbs")
endif()

# The options of one help text: "--a|--b=VALUE-NAME" items, VALUE-NAME empty
# for a flag.
function(options_of text out)
  # No brackets, which would hold list items together, nor semicolons.
  string(REGEX REPLACE "[][;]" "" text "${text}")
  string(REGEX MATCHALL "\n  -[^\n]*" lines "${text}")
  set(result "")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^\n  (-[^ ]+)( ([^ :=]+))?" _ "${line}")
    set(names "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_3}")
    if(value STREQUAL "REQUIRED" OR value MATCHES "^[A-Z][a-z]")
      set(value "") # a description that follows the flag on its line
    endif()
    string(REPLACE "," "|" names "${names}")
    list(APPEND result "${names}=${value}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Bash: verbs in the first place, then the options of the command in use;
# a value of alternatives in lower case (table|csv|jsonl) completes to them,
# FILE, PATH, FOLDER and REPORT to files, other values to nothing.
set(bash "# bash completion for tolvane, made from its --help.\n_tolvane() {\n")
string(APPEND bash "  local cur=\${COMP_WORDS[COMP_CWORD]} prev=\${COMP_WORDS[COMP_CWORD-1]} verb=\"\" word\n")
string(APPEND bash "  for word in \"\${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n    case \"\$word\" in\n")
list(JOIN verbs "|" verb_alternatives)
string(APPEND bash "      ${verb_alternatives}) verb=\$word; break ;;\n    esac\n  done\n")
string(APPEND bash "  local options values\n  case \"\$verb\" in\n")
set(zsh "#compdef tolvane\n# zsh completion for tolvane, made from its --help.\n")
foreach(verb "" ${verbs})
  help_of("${verb}" text)
  options_of("${text}" options)
  set(words "")
  set(value_cases "")
  set(zsh_specs "")
  foreach(option IN LISTS options)
    string(REGEX MATCH "^([^=]*)=(.*)$" _ "${option}")
    set(names "${CMAKE_MATCH_1}")
    set(value "${CMAKE_MATCH_2}")
    string(REPLACE "|" " " spaced "${names}")
    string(APPEND words " ${spaced}")
    if(value MATCHES "^[a-z0-9_-]+(\\|[a-z0-9_-]+)+$")
      string(REPLACE "|" " " choices "${value}")
      string(APPEND value_cases "      ${names}) COMPREPLY=(\$(compgen -W \"${choices}\" -- \"\$cur\")); return ;;\n")
      set(action "(${choices})")
    elseif(value MATCHES "^(FILE|PATH|REPORT)$")
      string(APPEND value_cases "      ${names}) COMPREPLY=(\$(compgen -f -- \"\$cur\")); return ;;\n")
      set(action "_files")
    elseif(value STREQUAL "FOLDER")
      string(APPEND value_cases "      ${names}) COMPREPLY=(\$(compgen -d -- \"\$cur\")); return ;;\n")
      set(action "_files -/")
    elseif(NOT value STREQUAL "")
      string(APPEND value_cases "      ${names}) return ;;\n")
      set(action " ")
    endif()
    string(REPLACE "|" ";" name_list "${names}")
    foreach(name IN LISTS name_list)
      if(NOT value STREQUAL "")
        string(APPEND zsh_specs " '${name}=[${value}]:${value}:${action}'")
      else()
        string(APPEND zsh_specs " '${name}[]'")
      endif()
    endforeach()
  endforeach()
  if(verb STREQUAL "")
    string(APPEND bash "    \"\")\n      case \"\$prev\" in\n${value_cases}      esac\n")
    list(JOIN verbs " " spaced_verbs)
    string(APPEND bash "      options=\"${words} ${spaced_verbs}\" ;;\n")
    set(zsh_top "${zsh_specs}")
  else()
    string(APPEND bash "    ${verb})\n      case \"\$prev\" in\n${value_cases}      esac\n")
    string(APPEND bash "      options=\"${words}\" ;;\n")
    string(APPEND zsh_verbs "    ${verb}) _arguments -S${zsh_specs} '*:file:_files' ;;\n")
    string(REPLACE "'" "'\\''" summary "${summary_${verb}}")
    string(REPLACE ":" "\\:" summary "${summary}")
    string(APPEND zsh_verb_list " '${verb}:${summary}'")
  endif()
endforeach()
string(APPEND bash "  esac\n  if [[ \"\$cur\" == -* || -z \"\$verb\" ]]; then\n")
string(APPEND bash "    COMPREPLY=(\$(compgen -W \"\$options\" -- \"\$cur\"))\n  else\n")
string(APPEND bash "    COMPREPLY=(\$(compgen -f -- \"\$cur\"))\n  fi\n}\ncomplete -o filenames -F _tolvane tolvane\n")
string(APPEND zsh "local -a verbs=(${zsh_verb_list})\n")
string(APPEND zsh "if (( CURRENT > 2 )) && (( \${verbs[(I)\${words[2]}:*]} )); then\n")
string(APPEND zsh "  local verb=\${words[2]}\n  shift words\n  (( CURRENT-- ))\n  case \$verb in\n${zsh_verbs}  esac\n")
string(APPEND zsh "else\n  local curcontext=\$curcontext state line\n")
string(APPEND zsh "  _arguments -C -S${zsh_top} '1:verb:->verb' && return\n")
string(APPEND zsh "  [[ \$state == verb ]] && _describe -t verbs verb verbs\nfi\n")
file(MAKE_DIRECTORY ${OUT}/completions)
file(WRITE ${OUT}/completions/tolvane "${bash}")
file(WRITE ${OUT}/completions/_tolvane "${zsh}")

if(NOT HELP2MAN)
  return()
endif()

# help2man reads a command's --help and --version through a wrapper that
# gives the page's name with the version.
file(MAKE_DIRECTORY ${OUT}/man1 ${OUT}/bin)
# The pages' date: the release's, unless SOURCE_DATE_EPOCH says another.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND RELEASE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${RELEASE_EPOCH})
endif()
execute_process(COMMAND ${TOLVANE} --version OUTPUT_VARIABLE version OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(verb "" ${verbs})
  if(verb STREQUAL "")
    set(page tolvane)
    set(name "random search for a small program that maps one series onto another")
    set(include ${SOURCE_DIR}/cmake/tolvane.h2m)
  else()
    set(page tolvane-${verb})
    set(name "${summary_${verb}}")
    set(include ${SOURCE_DIR}/cmake/tolvane-verb.h2m)
  endif()
  string(REPLACE "tolvane " "${page} " page_version "${version}")
  file(WRITE ${OUT}/bin/${page} "#!/bin/sh
if [ \"$1\" = --version ]; then echo '${page_version}'; exit; fi
exec '${TOLVANE}' ${verb} --help
")
  file(CHMOD ${OUT}/bin/${page} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND ${HELP2MAN} --no-info --section=1 --source=tolvane "--name=${name}"
                          --include=${include} --output=${OUT}/man1/${page}.1 ${OUT}/bin/${page}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "help2man failed for ${page}")
  endif()
  # Left-aligned text: the long lists of values (--generation's) fit no
  # adjusted line.
  file(READ ${OUT}/man1/${page}.1 troff)
  string(REGEX REPLACE "(\n\\.TH [^\n]*\n)" "\\1.ad l\n" troff "${troff}")
  # The help's "Exit status:" and list of verbs are sections of their own.
  string(REPLACE ".SS \"Exit status:\"" ".SH \"EXIT STATUS\"" troff "${troff}")
  string(REGEX REPLACE "\\.SS \"Subcommands \\(([^)]*)\\):\"" ".SH VERBS\n\\1:" troff "${troff}")
  file(WRITE ${OUT}/man1/${page}.1 "${troff}")
  execute_process(COMMAND gzip -n -9 -f ${OUT}/man1/${page}.1)
endforeach()
