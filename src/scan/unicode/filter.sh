#!/bin/sh
# Makes this directory's copy of the Unicode data that the hidden-character
# rule is built from, out of the Unicode Character Database and the emoji
# data in DIR (Debian's unicode-data puts them in /usr/share/unicode):
#   cf.txt     the lines of UnicodeData.txt of General Category Cf, as they
#              stand there
#   virama.txt the lines of UnicodeData.txt of Canonical_Combining_Class 9
#              (Virama), as they stand there
#   emoji.txt  the lines of emoji/emoji-data.txt that give the Emoji
#              property, without their comments (which show the emoji:
#              the project's own text stays ASCII)
# Each file starts with comment lines naming its source and version. The
# build reads only these copies, so that the characters it reports do not
# hang on what the building machine has installed.
set -eu
dir=${1:-/usr/share/unicode}
out=$(dirname "$0")
version=$(sed -n '1s/^# DerivedAge-\(.*\)\.txt$/\1/p' "$dir/DerivedAge.txt")
emoji_version=$(sed -n 's/^# Used with Emoji Version \([0-9.]*\) .*/\1/p' \
  "$dir/emoji/emoji-data.txt")
[ -n "$version" ] && [ -n "$emoji_version" ] || {
  echo "filter.sh: no version found in $dir" >&2
  exit 1
}
{
  echo "# The lines of General Category Cf of UnicodeData.txt, Unicode $version,"
  echo "# unchanged but for this header; made by filter.sh. Terms: LICENSE."
  echo "# Unicode-Version: $version"
  grep '^[0-9A-F]*;[^;]*;Cf;' "$dir/UnicodeData.txt"
} >"$out/cf.txt"
{
  echo "# The lines of Canonical_Combining_Class 9 (Virama) of UnicodeData.txt,"
  echo "# Unicode $version, unchanged but for this header; made by filter.sh."
  echo "# Terms: LICENSE."
  echo "# Unicode-Version: $version"
  grep '^[0-9A-F]*;[^;]*;[^;]*;9;' "$dir/UnicodeData.txt"
} >"$out/virama.txt"
{
  echo "# The lines of emoji-data.txt that give the Emoji property, Emoji"
  echo "# $emoji_version, without their comments; made by filter.sh. Terms: LICENSE."
  echo "# Emoji-Version: $emoji_version"
  grep '^[0-9A-F.]* *; Emoji  *#' "$dir/emoji/emoji-data.txt" |
    sed 's/ *#.*//'
} >"$out/emoji.txt"
