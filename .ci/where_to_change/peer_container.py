"""A peer container of palbench_micro: Boost's own vector, on the heap,
moving records as std::vector does."""

ROW = "a peer container of `palbench_micro`"


def apply(edit):
    edit.after("micro/containers.hpp",
               "#if PALBENCH_MICRO_STABLE_VECTOR\n#include <boost/container/stable_vector.hpp>\n",
               "#include <boost/container/vector.hpp>\n")
    edit.after("micro/containers.hpp",
               "    Peer<\"stable_vector\", OnHeap<boost::container::stable_vector<P>>, Cost::LinksBehind>,\n",
               "    Peer<\"boost_vector\", OnHeap<boost::container::vector<P>>, Cost::RecordsBehind>,\n")
