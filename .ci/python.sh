# Sourced by the CI scripts that run a python3 tool.
#
# Debian's python3-* packages serve /usr/bin/python3, which is not always the
# python3 first on PATH (a venv's or a pyenv's may be). python_with MODULE
# prints the first of the two that imports MODULE, or fails saying so.
python_with() {
  local candidate
  for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c "import $1" 2>/dev/null; then
      echo "$candidate"
      return 0
    fi
  done
  echo "${0##*/}: no python3 imports $1" >&2
  return 1
}
