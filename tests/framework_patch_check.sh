#!/usr/bin/env bash
# The framework patches fit one version's files exactly. Configuring against
# another framework version stops with an error that names the version the
# patches were made for, and a hunk whose surroundings differ from the
# patch's, even by one line, stops the configuration rather than landing
# wherever it fits best.
#   framework_patch_check.sh <source folder> <work folder>
set -euo pipefail
source_dir=$(realpath "$1")
work=$2
rm -rf "$work"
mkdir -p "$work"
status=0

# A framework of another version is the only one the package search can find
# (it looks only under a root of its own).
fake="$work/root/usr/lib/cmake/JUCE-7.0.6"
mkdir -p "$fake"
cat >"$fake/JUCEConfigVersion.cmake" <<'EOF'
set(PACKAGE_VERSION 7.0.6)
set(PACKAGE_VERSION_COMPATIBLE FALSE)
if(PACKAGE_FIND_VERSION VERSION_EQUAL PACKAGE_VERSION)
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
    set(PACKAGE_VERSION_EXACT TRUE)
endif()
EOF
echo 'message(STATUS "the framework of version 7.0.6 was taken")' >"$fake/JUCEConfig.cmake"
configure_status=0
cmake -S "$source_dir" -B "$work/build" -DCMAKE_FIND_ROOT_PATH="$work/root" -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/configure.log" 2>&1 || configure_status=$?
if [ "$configure_status" = 0 ] || ! grep -q 'JUCE 7\.0\.5' "$work/configure.log" ||
  ! grep -q '7\.0\.6' "$work/configure.log"; then
  echo "configuring against JUCE 7.0.6: status $configure_status, and no error naming JUCE 7.0.5 and the 7.0.6 found:"
  cat "$work/configure.log"
  status=1
fi

# A hunk that fits only with fuzz: one line of its leading context differs.
mkdir -p "$work/patch"
seq 1 12 >"$work/patch/lines.txt"
cat >"$work/patch/change.patch" <<'EOF'
--- a/lines.txt
+++ b/lines.txt
@@ -4,7 +4,7 @@
 4
 5
 6
-7
+seven
 8
 9
 10
EOF
cat >"$work/patch/apply.cmake" <<EOF
include("$source_dir/cmake/FrameworkPatches.cmake")
vantorel_apply_patches("$work/patch" lines.txt lines.txt "$work/patch/change.patch")
EOF
if ! cmake -P "$work/patch/apply.cmake" >"$work/patch/exact.log" 2>&1 ||
  [ "$(sed -n 7p "$work/patch/lines.txt")" != seven ]; then
  echo "a patch that fits exactly was not applied:"
  cat "$work/patch/exact.log"
  status=1
fi
seq 1 12 | sed 's/^4$/four/' >"$work/patch/lines.txt"
# (CMake wraps the message: the patch's name and the verdict may be on two lines.)
if cmake -P "$work/patch/apply.cmake" >"$work/patch/fuzzy.log" 2>&1 || ! grep -q 'change.patch' "$work/patch/fuzzy.log" ||
  ! grep -q 'does not apply' "$work/patch/fuzzy.log" || [ "$(sed -n 7p "$work/patch/lines.txt")" != 7 ]; then
  echo "a hunk whose context differs by a line was applied, or refused without naming the patch:"
  cat "$work/patch/fuzzy.log"
  sed -n 4,10p "$work/patch/lines.txt"
  status=1
fi
exit $status
