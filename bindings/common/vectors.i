/* What every vector type offers Python beyond SWIG's sequence methods, and what it leaves out.
 *
 * SWIG's raw iterators (begin, end, rbegin, rend, and insert and erase, which take them) are not
 * offered: an iterator of one vector handed to another, or one left behind by a resize, points
 * into memory the vector does not own, and nothing can tell. Python iterates by index instead,
 * so an item comes back exactly as indexing gives it (an object as its most derived proxy), and a
 * vector that shrinks under a loop ends it with IndexError. mivra_common.i turns the iterators off
 * before SWIG's container library is read. */

%include <std_vector.i>

%define %mivra_vector_iteration
%pythoncode %{
    def __iter__(self):
        return (self[i] for i in range(len(self)))
%}
%enddef

/* The generic template does not reach SWIG's specialisation for bool. */
%extend std::vector { %mivra_vector_iteration }
%extend std::vector<bool> { %mivra_vector_iteration }

/* front, back and pop_back of an empty vector would read or free what is not there. */
%define %mivra_vector_needs_item(METHOD)
%exception std::vector::METHOD {
  if (arg1->empty()) {
    PyErr_SetString(PyExc_IndexError, #METHOD " of an empty vector");
    SWIG_fail;
  }
  $action
}
%enddef

%mivra_vector_needs_item(front)
%mivra_vector_needs_item(back)
%mivra_vector_needs_item(pop_back)

/* Python can do nothing with an allocator, and SWIG would hand out a pointer without a destructor
 * (leaked, with a warning when the handle dies). */
%ignore std::vector::get_allocator;
