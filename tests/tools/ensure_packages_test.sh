#!/usr/bin/env bash
# tools/ensure_packages.sh over a small list of its own: silent when all is
# here; for a user, the one apt-get line for what is missing and a failure;
# for root, apt-get update and install of just the missing packages, without
# questions, no service started meanwhile and the services they bring
# disabled, and a failure when they still are not there afterwards. Stand-ins
# for id, apt-get, dpkg-query and systemctl come first on PATH, so nothing is
# ever installed, started or disabled.
set -u
script=${TAMRIX_SOURCE_DIR:?}/tools/ensure_packages.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

# id -u gives FAKE_UID. apt-get logs each call with DEBIAN_FRONTEND, and for
# an install what the policy file answers to a service's start; its install
# makes the stand-in command and file of the fake packages unless
# APT_INSTALLS=no. dpkg-query then lists tamrix-fake-command as installed,
# with a service unit. systemctl logs its calls.
export POLICY_RC_D=$work/policy-rc.d
mkdir "$work/bin"
cat >"$work/bin/id" <<'EOF'
#!/bin/sh
[ "$1" = -u ] && { echo "$FAKE_UID"; exit 0; }
exec /usr/bin/id "$@"
EOF
cat >"$work/bin/apt-get" <<EOF
#!/bin/sh
echo "\${DEBIAN_FRONTEND:-} \$*" >>"$work/apt.log"
[ "\$1" = install ] || exit 0
"\$POLICY_RC_D" tamrix-fake.service start
echo "policy answers \$?" >>"$work/apt.log"
[ "\${APT_INSTALLS:-yes}" = yes ] || exit 0
printf '#!/bin/sh\n' >"$work/bin/tamrix-fake-tool" && chmod +x "$work/bin/tamrix-fake-tool"
: >"$work/fake-header.h"
EOF
cat >"$work/bin/dpkg-query" <<EOF
#!/bin/sh
if [ -e "$work/bin/tamrix-fake-tool" ]; then
  case "\$*" in
    "-L tamrix-fake-command") printf '/usr/bin/tamrix-fake-tool\n/lib/systemd/system/tamrix-fake.service\n'; exit 0 ;;
    -W*Status-Status*) /usr/bin/dpkg-query "\$@"; echo "installed tamrix-fake-command"; exit 0 ;;
  esac
fi
exec /usr/bin/dpkg-query "\$@"
EOF
cat >"$work/bin/systemctl" <<EOF
#!/bin/sh
echo "systemctl \$*" >>"$work/apt.log"
EOF
chmod +x "$work/bin/id" "$work/bin/apt-get" "$work/bin/dpkg-query" "$work/bin/systemctl"

# A PATH without apt-get: only what the script itself calls.
mkdir "$work/bare"
for tool in bash dirname dpkg-query cut tr sed; do ln -s "$(command -v "$tool")" "$work/bare/$tool"; done
ln -s "$work/bin/id" "$work/bare/id"

# bash and coreutils are always here; the three fake packages never are: one
# found by its command, one by a file, one in dpkg's database.
cat >"$work/list" <<EOF
# a comment, then a blank line

bash                 demo  bash
coreutils            test  /bin/ls
tamrix-fake-command  test  tamrix-fake-tool
tamrix-fake-file     test  $work/fake-header.h
tamrix-fake-package  test
EOF
grep -v '^tamrix-fake' "$work/list" >"$work/present"
missing_line="apt-get install --no-install-recommends tamrix-fake-command tamrix-fake-file tamrix-fake-package"

# Runs the script for the target with the list; status in $status, standard
# output and error in $out and $err.
run() {
  local target=$1 list=$2 path=${3:-$work/bin:$PATH}
  rm -f "$work/apt.log" "$work/bin/tamrix-fake-tool" "$work/fake-header.h"
  PATH=$path bash "$script" "$target" "$list" </dev/null >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  apt=$(cat "$work/apt.log" 2>/dev/null)
}
expect_status() { [ "$status" = "$1" ] || fail "$2: status $status, not $1 (${err:-no message})"; }

for uid in 0 1000; do
  export FAKE_UID=$uid
  run test "$work/present"
  expect_status 0 "all here, uid $uid"
  [ -z "$out$err$apt" ] || fail "all here, uid $uid: not silent: $out $err $apt"

  run demo "$work/list"
  expect_status 0 "make demo with only test packages missing, uid $uid"
  [ -z "$apt" ] || fail "make demo, uid $uid: apt-get ran: $apt"
done

export FAKE_UID=1000
run test "$work/list"
expect_status 1 "a user, packages missing"
grep -qxF "  sudo $missing_line" <<<"$err" || fail "a user: not the apt-get line: $err"
[ -z "$apt" ] || fail "a user: apt-get ran: $apt"

# The stand-in apt-get cannot fill dpkg's database: the fake package found
# there is left out where the install is to succeed.
export FAKE_UID=0
grep -v '^tamrix-fake-package' "$work/list" >"$work/installable"
run test "$work/installable"
expect_status 0 "root with apt-get"
expected_apt="noninteractive update
noninteractive install -y --no-install-recommends tamrix-fake-command tamrix-fake-file
policy answers 101
systemctl disable tamrix-fake.service"
[ "$apt" = "$expected_apt" ] || fail "root with apt-get: the calls were: $apt"
[ -e "$POLICY_RC_D" ] && fail "root with apt-get: the policy that forbade starts was left"

# A machine's own policy is used as it is, and kept.
printf '#!/bin/sh\nexit 0\n' >"$POLICY_RC_D"
chmod +x "$POLICY_RC_D"
cp "$POLICY_RC_D" "$work/own-policy"
run test "$work/installable"
expect_status 0 "root with a policy of the machine's own"
grep -qx "policy answers 0" <<<"$apt" || fail "the machine's own policy was not the one asked: $apt"
cmp -s "$POLICY_RC_D" "$work/own-policy" || fail "the machine's own policy was changed or removed"
rm -f "$POLICY_RC_D"

APT_INSTALLS=no run test "$work/list"
expect_status 1 "root, apt-get brings nothing"
for what in "tamrix-fake-command: no tamrix-fake-tool" "tamrix-fake-file: no $work/fake-header.h" \
  "tamrix-fake-package: not installed"; do
  grep -qxF "  $what" <<<"$err" || fail "root, apt-get brings nothing: '$what' not said: $err"
done

run test "$work/list" "$work/bare"
expect_status 1 "root without apt-get"
grep -qxF "  $missing_line" <<<"$err" || fail "root without apt-get: not the apt-get line: $err"

run nothing "$work/list"
expect_status 2 "an unknown target"

[ $failed = 0 ] && echo "all passed"
exit $failed
