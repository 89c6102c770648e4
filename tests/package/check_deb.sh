#!/usr/bin/env bash
# The Debian package: built by CPack from this build tree, checked by
# lintian (no error), installed with dpkg into a scratch root with its own
# package database, run from there (tavo3-pruefen --version, tavo3-gen 10
# DIR, the manual pages, the completion), and removed again.
# Usage: check_deb.sh BUILD_DIR VERSION    Status 77: skipped (no dpkg).
set -u
build=$1
version=$2
for tool in dpkg dpkg-deb cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed, so no Debian package can be built or installed here"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "$1"
  failed=1
}

deb=$work/tavo3_${version}_$(dpkg --print-architecture).deb
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  [ ! -f "$deb" ]; then
  cat "$work/cpack.log"
  echo "cpack made no $(basename "$deb")"
  exit 1
fi

# What the package holds.
dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
for path in /usr/bin/tavo3 /usr/bin/tavo3-pruefen /usr/bin/tavo3-export /usr/bin/tavo3-gen \
  /usr/share/man/man1/tavo3.1.gz /usr/share/man/man1/tavo3-pruefen.1.gz \
  /usr/share/man/man1/tavo3-export.1.gz /usr/share/man/man1/tavo3-gen.1.gz \
  /usr/share/bash-completion/completions/tavo3-export \
  /usr/share/bash-completion/completions/tavo3-pruefen \
  /usr/share/doc/tavo3/README.md /usr/share/doc/tavo3/copyright \
  /usr/share/doc/tavo3/changelog.gz /usr/share/doc/tavo3/docs/journal.md; do
  grep -qx "$path" "$work/contents" || fail "the package lacks $path"
done
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libstdc++6 libncursesw6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

# lintian: errors fail the test; warnings and notes are shown.
if command -v lintian >/dev/null 2>&1; then
  lintian --allow-root "$deb" >"$work/lintian.log" 2>&1
  cat "$work/lintian.log"
  if grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; fi
else
  echo "lintian is not installed: the package was not linted"
fi

# Install into a scratch root. Its package database is empty, so the
# libraries the package depends on are not known there (--force-depends);
# the programs run with the machine's own.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
touch "$admin/status" "$admin/available"
dpkg_scratch() {
  dpkg --root="$root" --admindir="$admin" --force-not-root --force-depends \
    --force-script-chrootless --log=/dev/null "$@"
}
if ! dpkg_scratch --install "$deb" >"$work/dpkg.log" 2>&1; then
  cat "$work/dpkg.log"
  echo "dpkg --install into the scratch root failed"
  exit 1
fi
dpkg-query --admindir="$admin" --show --showformat='${Status} ${Version}\n' tavo3 >"$work/status"
grep -qx "install ok installed $version" "$work/status" || fail "after installing: $(cat "$work/status")"

first=$("$root/usr/bin/tavo3-pruefen" --version | head -n 1)
[ "$first" = "tavo3-pruefen $version" ] || fail "installed tavo3-pruefen --version says \"$first\""
if "$root/usr/bin/tavo3-gen" 10 "$work/demo" >"$work/gen.log" 2>&1; then
  for file in EA.DBF EADAT.NTX DAT.MEM; do
    [ -s "$work/demo/$file" ] || fail "installed tavo3-gen 10 wrote no $file"
  done
  grep -q '^10 bookings' "$work/gen.log" || fail "installed tavo3-gen 10 said: $(cat "$work/gen.log")"
else
  fail "installed tavo3-gen 10 failed: $(cat "$work/gen.log")"
fi
for page in "$root"/usr/share/man/man1/tavo3*.1.gz; do
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -K utf8 -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
completions=$root/usr/share/bash-completion/completions
if ! bash --norc --noprofile -c "source '$completions/tavo3-pruefen' && complete -p tavo3-export" \
  >/dev/null 2>&1; then
  fail "the installed completion does not register tavo3-export"
fi

# Remove it again: nothing of it stays.
if ! dpkg_scratch --purge tavo3 >"$work/dpkg.log" 2>&1; then
  cat "$work/dpkg.log"
  fail "dpkg --purge in the scratch root failed"
fi
left=$(find "$root/usr" -name 'tavo3*' 2>/dev/null)
[ -z "$left" ] || fail "left after removal: $left"
dpkg-query --admindir="$admin" --show tavo3 >/dev/null 2>&1 &&
  fail "dpkg still lists tavo3 after removal"
exit $failed
