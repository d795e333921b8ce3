#!/bin/sh
# Wine's loader with the address space laid out alike at every start: setarch -R turns randomisation off for it and
# for every program it starts. Debian's Wine has no preloader, so nothing keeps the fixed address of the shared user
# data (0x7ffe0000) free while the loader starts; randomised, the loader's heap starts anywhere in the gigabyte
# above the loader (0x7d000000), and about one start in 5000 has it over that address: that program ends at once
# with status 1 and, under WINEDEBUG=-all, no output ("failed to map the shared user data"). Laid out alike, the
# heap starts right after the loader.
for wine in /usr/lib/wine/wine64 "$(command -v wine64)" "$(command -v wine)"; do
  [ -x "$wine" ] && exec setarch -R "$wine" "$@"
done
echo "wine.sh: no wine64 or wine found" >&2
exit 127
