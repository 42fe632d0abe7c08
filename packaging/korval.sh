#!/bin/sh
# Starts KORVAL in the current directory when it holds a medication table,
# otherwise in the sample data set installed beside the program.
here=$(CDPATH= cd -- "$(dirname -- "$0")" && pwd)
prefix=$(dirname -- "$here")
program="$prefix/@KORVAL_PROGRAM_DIR@/korval"
sample="$prefix/@KORVAL_DATA_DIR@"

if ! find . -maxdepth 1 -iname 'kor&&.dat' -type f 2>/dev/null | grep -q .; then
  if [ ! -d "$sample" ]; then
    echo "korval: no kor&&.dat here and no sample data at $sample" >&2
    exit 1
  fi
  cd "$sample" || exit 1
fi
exec "$program"
