# Sourced by the CI scripts that plant a fault in a copy of the source tree.
#
# copy_tree DEST: the working tree as it is, without its builds or .git, into
# the folder DEST, which must exist.
copy_tree() {
  tar -C . --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
}
