# Copies a vendor file while applying text patches to it, for dependencies pinned to one
# version (minified builds have no diff-friendly lines, so a patch names an exact piece of
# text and what replaces it):
#
#   cmake -DIN=<file> -DOUT=<file> "-DPATCHES=<a.patch>;<b.patch>" -P PatchVendorFile.cmake
#
# A patch file holds free text (why the patch exists), then one or more blocks:
#
#   <<<<<<< find
#   exact text, which must occur exactly once in the file
#   ======= replace
#   the text that takes its place
#   >>>>>>> end
#
# The newline after each marker line belongs to the marker. A piece of text that is missing or
# occurs twice fails the build: the patch was written for another version of the file.

cmake_minimum_required(VERSION 3.25)
set(find_marker "<<<<<<< find\n")
set(replace_marker "\n======= replace\n")
set(end_marker "\n>>>>>>> end")
string(LENGTH "${find_marker}" find_marker_len)
string(LENGTH "${replace_marker}" replace_marker_len)
string(LENGTH "${end_marker}" end_marker_len)

file(READ "${IN}" content)
foreach(patch IN LISTS PATCHES)
  file(READ "${patch}" text)
  set(blocks 0)
  while(TRUE)
    string(FIND "${text}" "${find_marker}" find_at)
    if(find_at EQUAL -1)
      break()
    endif()
    string(FIND "${text}" "${replace_marker}" replace_at)
    string(FIND "${text}" "${end_marker}" end_at)
    if(replace_at LESS find_at OR end_at LESS replace_at)
      message(FATAL_ERROR "${patch}: a block must read <<<<<<< find / ======= replace / >>>>>>> end")
    endif()
    math(EXPR find_from "${find_at} + ${find_marker_len}")
    math(EXPR find_len "${replace_at} - ${find_from}")
    math(EXPR replace_from "${replace_at} + ${replace_marker_len}")
    math(EXPR replace_len "${end_at} - ${replace_from}")
    string(SUBSTRING "${text}" ${find_from} ${find_len} old)
    string(SUBSTRING "${text}" ${replace_from} ${replace_len} new)
    math(EXPR rest_from "${end_at} + ${end_marker_len}")
    string(SUBSTRING "${text}" ${rest_from} -1 text)

    string(FIND "${content}" "${old}" first)
    string(FIND "${content}" "${old}" last REVERSE)
    if(first EQUAL -1)
      message(FATAL_ERROR "${patch}: text to replace not found in ${IN} (another version?)")
    endif()
    if(NOT first EQUAL last)
      message(FATAL_ERROR "${patch}: text to replace occurs more than once in ${IN}")
    endif()
    string(REPLACE "${old}" "${new}" content "${content}")
    math(EXPR blocks "${blocks} + 1")
  endwhile()
  if(blocks EQUAL 0)
    message(FATAL_ERROR "${patch}: no <<<<<<< find block")
  endif()
endforeach()
file(WRITE "${OUT}" "${content}")
