/* What every vector type offers Python, and what it leaves out. One set of methods below serves
 * every vector class of every module; SWIG's own sequence methods are replaced, not patched.
 *
 * SWIG's raw iterators (begin, end, rbegin, rend, and insert and erase, which take them) are not
 * offered: an iterator of one vector handed to another, or one left behind by a resize, points
 * into memory the vector does not own, and nothing can tell. Python iterates by index instead,
 * so an item comes back exactly as indexing gives it (an object as its most derived proxy), and a
 * vector that shrinks under a loop ends it with IndexError. mivra_common.i turns the iterators off
 * before SWIG's container library is read.
 *
 * An item that Python reads (by index, iteration, front or back) is a copy of the value: a proxy
 * that pointed into the vector's storage would read freed memory after the vector shrank or
 * reallocated. Object vectors copy the shared pointer, so their items are still the same objects.
 *
 * Indexes and slices follow Python's list: any int is a bound or a step (clamped as list clamps
 * it), the work and the memory of a slice are those of its result, and a vector assigned into a
 * slice of itself is read before it changes. */

/* Reading a Python sequence into a vector, for every vector argument of the layer (the vector
 * types' own methods, the object vectors and the lists of scalars). The length and each item are
 * fetched through the sequence protocol and checked, so a length or item that raises refuses the
 * sequence; an item is converted by convert(item, value), a SWIG result code (value null: check
 * only). The result is SWIG_OK, SWIG_MemoryError when memory ran out (in Python or in C++), or
 * SWIG_TypeError; the Python error is cleared, and the argument's typemap raises its own. */
%fragment("mivra_sequence", "header", fragment="StdTraits") %{
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

/* A thread's first C++ throw sets up its exception state, which takes memory: done here, before a
 * conversion that may run out, a bad_alloc in a new thread is caught instead of ending the process. */
inline void mivra_ready_to_throw() {
  (void)std::uncaught_exceptions();
}

inline int mivra_sequence_refused(int res) {
  bool no_memory = res == SWIG_MemoryError || PyErr_ExceptionMatches(PyExc_MemoryError);
  PyErr_Clear();
  return no_memory ? SWIG_MemoryError : SWIG_TypeError;
}

template <class T, class Convert>
int mivra_read_sequence(PyObject *input, std::vector<T> *out, Convert convert) {
  Py_ssize_t size = PySequence_Size(input);
  if (size < 0) return mivra_sequence_refused(SWIG_TypeError);
  mivra_ready_to_throw();
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject *item = PySequence_GetItem(input, i);
    if (!item) return mivra_sequence_refused(SWIG_TypeError);
    int res = SWIG_OK;
    try {
      T value = T();
      res = convert(item, out ? &value : 0);
      if (out && SWIG_IsOK(res)) out->push_back(std::move(value));
    } catch (const std::bad_alloc &) {
      res = SWIG_MemoryError;
    }
    Py_DECREF(item);
    if (!SWIG_IsOK(res)) return mivra_sequence_refused(res);
  }
  return SWIG_OK;
}

/* An item of a vector type, by SWIG's conversion of its value type; object vectors take what an
 * object argument takes (object_result.i). */
template <class T>
struct mivra_vector_item {
  static int as(PyObject *item, T *value) {
    if (!value) return swig::check<T>(item) ? SWIG_OK : SWIG_ERROR;
    try {
      *value = swig::as<T>(item);
    } catch (const std::invalid_argument &) {
      return SWIG_ERROR;
    }
    return SWIG_OK;
  }
};
%}

/* The part of SWIG's std_vector.i for Python that we keep: its traits, without its methods. The
 * method hooks must be defined before the generic vector declarations are read. */
%fragment("StdVectorTraits", "header", fragment="StdSequenceTraits", fragment="mivra_sequence") %{
namespace swig {
  template <class T>
  struct traits_reserve<std::vector<T> > {
    static void reserve(std::vector<T> &seq, typename std::vector<T>::size_type n) {
      seq.reserve(n);
    }
  };

  /* The vector's own proxy (None: a null reference), or any other Python sequence, read item by
   * item through mivra_read_sequence; the generic reader would take a failed length for a huge
   * one and read through the missing items. */
  template <class T>
  struct traits_asptr<std::vector<T> > {
    static int asptr(PyObject *obj, std::vector<T> **vec) {
      if (obj == Py_None || SWIG_Python_GetSwigThis(obj)) {
        std::vector<T> *p = 0;
        swig_type_info *descriptor = swig::type_info<std::vector<T> >();
        if (descriptor && SWIG_IsOK(SWIG_ConvertPtr(obj, (void **)&p, descriptor, 0))) {
          if (vec) *vec = p;
          return SWIG_OLDOBJ;
        }
        return SWIG_ERROR;
      }
      if (!PySequence_Check(obj)) return SWIG_ERROR;
      if (!vec) return mivra_read_sequence<T>(obj, 0, mivra_vector_item<T>::as);
      std::unique_ptr<std::vector<T> > items(new (std::nothrow) std::vector<T>());
      if (!items) return SWIG_MemoryError;
      int res = mivra_read_sequence<T>(obj, items.get(), mivra_vector_item<T>::as);
      if (!SWIG_IsOK(res)) return res;
      *vec = items.release();
      return SWIG_NEWOBJ;
    }
  };

  template <class T>
  struct traits_from<std::vector<T> > {
    static PyObject *from(const std::vector<T> &vec) {
      return traits_from_stdseq<std::vector<T> >::from(vec);
    }
  };
}
%}

%fragment("mivra_vector", "header") %{
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

/* A Python int used as an index (anything with __index__), and a slice object. */
typedef Py_ssize_t mivra_vector_index;
typedef PyObject mivra_vector_slice;

namespace mivra_vector {

[[noreturn]] inline void raise(PyObject *type, const char *message) {
  PyErr_SetString(type, message);
  throw mivra_python_error();
}

[[noreturn]] inline void raise_no_memory() {
  PyErr_NoMemory();
  throw mivra_python_error();
}

/* The position of a Python index in a vector of `size` items: negative counts from the end. */
inline size_t position(Py_ssize_t index, size_t size) {
  Py_ssize_t length = static_cast<Py_ssize_t>(size);
  if (index < 0) index += length;
  if (index < 0 || index >= length) raise(PyExc_IndexError, "index out of range");
  return static_cast<size_t>(index);
}

/* The items a slice selects, by list's arithmetic: item k is at start + k * step, k < length. */
struct Range {
  Py_ssize_t start, stop, step, length;
  size_t at(Py_ssize_t k) const { return static_cast<size_t>(start + k * step); }
};

/* The slice's bounds are read first: their __index__ may run Python code that changes the vector,
 * so its size is read after, as list reads its own. */
template <class Seq>
Range range(PyObject *slice, const Seq &self) {
  Range r;
  if (PySlice_Unpack(slice, &r.start, &r.stop, &r.step) < 0) throw mivra_python_error();
  r.length = PySlice_AdjustIndices(static_cast<Py_ssize_t>(self.size()), &r.start, &r.stop, r.step);
  return r;
}

template <class Seq>
Seq *getslice(const Seq &self, PyObject *slice) {
  Range r = range(slice, self);
  try {
    std::unique_ptr<Seq> result(new Seq());
    result->reserve(static_cast<size_t>(r.length));
    for (Py_ssize_t k = 0; k < r.length; ++k) result->push_back(self[r.at(k)]);
    return result.release();
  } catch (const std::bad_alloc &) {
    raise_no_memory();
  }
}

template <class Seq>
void setslice(Seq &self, PyObject *slice, const Seq &source) {
  Range r = range(slice, self);
  try {
    // list reads the whole source before it changes anything, so a vector can fill a slice of
    // itself.
    std::unique_ptr<Seq> own_copy;
    const Seq *items = &source;
    if (items == &self) {
      own_copy.reset(new Seq(source));
      items = own_copy.get();
    }
    if (r.step == 1) {
      size_t low = static_cast<size_t>(r.start);
      size_t high = std::max(low, static_cast<size_t>(r.stop));
      size_t replaced = high - low, count = items->size();
      // Allocate before changing anything, so that a failed allocation leaves the vector as it was.
      if (count > replaced) self.reserve(self.size() - replaced + count);
      size_t overlap = std::min(replaced, count);
      std::copy(items->begin(), items->begin() + overlap, self.begin() + low);
      if (count < replaced) {
        self.erase(self.begin() + (low + count), self.begin() + high);
      } else {
        self.insert(self.begin() + high, items->begin() + overlap, items->end());
      }
      return;
    }
    if (static_cast<Py_ssize_t>(items->size()) != r.length) {
      char message[128];
      std::snprintf(message, sizeof message, "attempt to assign sequence of size %zu to extended slice of size %zd",
                    items->size(), r.length);
      raise(PyExc_ValueError, message);
    }
    for (Py_ssize_t k = 0; k < r.length; ++k) self[r.at(k)] = (*items)[static_cast<size_t>(k)];
  } catch (const std::bad_alloc &) {
    raise_no_memory();
  }
}

template <class Seq>
void delslice(Seq &self, PyObject *slice) {
  Range r = range(slice, self);
  if (r.length == 0) return;
  if (r.step < 0) {
    // The same items, walked upwards.
    r.start = static_cast<Py_ssize_t>(r.at(r.length - 1));
    r.step = -r.step;
  }
  if (r.step == 1) {
    self.erase(self.begin() + r.start, self.begin() + (r.start + r.length));
    return;
  }
  // Close the gaps in one pass: every item after the first deleted one moves at most once.
  size_t kept = static_cast<size_t>(r.start);
  Py_ssize_t deleted = 0;
  for (size_t i = kept; i < self.size(); ++i) {
    if (deleted < r.length && i == r.at(deleted)) {
      ++deleted;
      continue;
    }
    self[kept++] = std::move(self[i]);
  }
  self.erase(self.begin() + kept, self.end());
}

}  // namespace mivra_vector
%}
%fragment("mivra_vector");

/* The index and slice arguments: each accepts only its own kind of key, so that SWIG's overload
 * dispatch picks the method and anything else is its TypeError. An int too large for an index
 * is an IndexError, as in list. */
typedef long mivra_vector_index;
typedef struct _object mivra_vector_slice;

%typemap(in, noblock=1) mivra_vector_index {
  $1 = PyNumber_AsSsize_t($input, PyExc_IndexError);
  if ($1 == -1 && PyErr_Occurred()) SWIG_fail;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_INTEGER, noblock=1) mivra_vector_index {
  $1 = PyIndex_Check($input) ? 1 : 0;
}
%typemap(in, noblock=1) mivra_vector_slice * {
  if (!PySlice_Check($input)) { %argument_fail(SWIG_TypeError, "slice", $symname, $argnum); }
  $1 = $input;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, noblock=1) mivra_vector_slice * {
  $1 = PySlice_Check($input) ? 1 : 0;
}

/* The Python sequence methods of a vector class (Sequence: its C++ type). */
%define %mivra_vector_methods(Sequence...)
  %swig_sequence_iterator(%arg(Sequence))
  %swig_container_methods(%arg(Sequence))
  %fragment("SwigPySequence_Base");

  %newobject __getitem__(mivra_vector_slice *slice) const;
  %newobject __getslice__;

  %extend {
    value_type __getitem__(mivra_vector_index i) const {
      return (*$self)[mivra_vector::position(i, $self->size())];
    }
    Sequence *__getitem__(mivra_vector_slice *slice) const {
      return mivra_vector::getslice(*$self, slice);
    }

    void __setitem__(mivra_vector_index i, const value_type &x) {
      (*$self)[mivra_vector::position(i, $self->size())] = x;
    }
    void __setitem__(mivra_vector_slice *slice, const Sequence &v) {
      mivra_vector::setslice(*$self, slice, v);
    }
    void __setitem__(mivra_vector_slice *slice) {
      mivra_vector::delslice(*$self, slice);
    }

    void __delitem__(mivra_vector_index i) {
      $self->erase($self->begin() + mivra_vector::position(i, $self->size()));
    }
    void __delitem__(mivra_vector_slice *slice) {
      mivra_vector::delslice(*$self, slice);
    }

    /* The slice methods of old Pythons, with the bounds of v[i:j]. */
    Sequence *__getslice__(PyObject *i, PyObject *j) const {
      PyObject *slice = PySlice_New(i, j, 0);
      if (!slice) throw mivra_python_error();
      std::unique_ptr<PyObject, void (*)(PyObject *)> held(slice, [](PyObject *o) { Py_DECREF(o); });
      return mivra_vector::getslice(*$self, slice);
    }
    void __setslice__(PyObject *i, PyObject *j, const Sequence &v = Sequence()) {
      PyObject *slice = PySlice_New(i, j, 0);
      if (!slice) throw mivra_python_error();
      std::unique_ptr<PyObject, void (*)(PyObject *)> held(slice, [](PyObject *o) { Py_DECREF(o); });
      mivra_vector::setslice(*$self, slice, v);
    }
    void __delslice__(PyObject *i, PyObject *j) {
      PyObject *slice = PySlice_New(i, j, 0);
      if (!slice) throw mivra_python_error();
      std::unique_ptr<PyObject, void (*)(PyObject *)> held(slice, [](PyObject *o) { Py_DECREF(o); });
      mivra_vector::delslice(*$self, slice);
    }

    value_type pop() {
      if ($self->empty()) mivra_vector::raise(PyExc_IndexError, "pop from empty container");
      Sequence::value_type x = $self->back();
      $self->pop_back();
      return x;
    }
    void append(const value_type &x) {
      $self->push_back(x);
    }

    /* front and back as copies (the declared ones return references into the vector). */
    value_type mivra_front() const {
      if ($self->empty()) mivra_vector::raise(PyExc_IndexError, "front of an empty vector");
      return $self->front();
    }
    value_type mivra_back() const {
      if ($self->empty()) mivra_vector::raise(PyExc_IndexError, "back of an empty vector");
      return $self->back();
    }
  }
%enddef

#define %swig_vector_methods(Type...) %mivra_vector_methods(Type)
#define %swig_vector_methods_val(Type...) %mivra_vector_methods(Type)

%ignore std::vector::front;
%ignore std::vector::back;
%rename(front) std::vector::mivra_front;
%rename(back) std::vector::mivra_back;

%include <std/std_vector.i>

%define %mivra_vector_iteration
%pythoncode %{
    def __iter__(self):
        return (self[i] for i in range(len(self)))
%}
%enddef

/* The generic template does not reach SWIG's specialisation for bool. */
%extend std::vector { %mivra_vector_iteration }
%extend std::vector<bool> { %mivra_vector_iteration }

/* pop_back of an empty vector would free what is not there. */
%exception std::vector::pop_back {
  if (arg1->empty()) {
    PyErr_SetString(PyExc_IndexError, "pop_back of an empty vector");
    SWIG_fail;
  }
  $action
}

/* Python can do nothing with an allocator, and SWIG would hand out a pointer without a destructor
 * (leaked, with a warning when the handle dies). */
%ignore std::vector::get_allocator;
