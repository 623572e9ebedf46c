/* Object results come back as the proxy of the most derived class that any loaded module has
 * registered in the shared type table, so an object made by one bundle's factory and returned
 * through another module still shows its own class. SWIG's %shared_ptr defines result typemaps
 * of its own: apply these macros AFTER the %shared_ptr of the same class, or they are silently
 * overridden.
 *
 * A class without a proxy class in any loaded module (a hidden class of a bundle module, or a
 * Math value, which has no Python class anywhere) is never handed out as a bare SWIG pointer: the
 * result takes the nearest class that has a proxy, in the end the kernel's Object.
 *
 * The proxy keeps a std::shared_ptr<Mivra::Core::Object> under the chosen class's descriptor.
 * That is sound because every model class has Mivra::Core::Object at offset 0 (single,
 * non-virtual inheritance), so a shared pointer to the base and one to the class have the same
 * layout and the same address. */

%fragment("mivra_object_result", "header", fragment="mivra_sequence") %{
#include <cstring>
#include <type_traits>

#include "mivra/Core/Object.h"

/* The name of a type's shared-pointer descriptor: "std::shared_ptr< Mivra::Math::Vec3 > *". */
static swig_type_info *mivra_proxy_type_named(const char *name, size_t length) {
  std::string query = "std::shared_ptr< ";
  query.append(name, length);
  query += " > *";
  swig_type_info *type = SWIG_TypeQuery(query.c_str());
  return type && type->clientdata ? type : 0;
}

/* The proxy class for a result: the most derived entry of the object's type-name list that has a
 * proxy class in some loaded module. An empty result, or one none of whose classes has a proxy
 * (a Math value), takes the first of the declared type, its ancestors (`ancestors`: their C++
 * names, nearest first, joined by ';') and Object that has one. */
static swig_type_info *mivra_proxy_type(const Mivra::Core::Object *object, swig_type_info *declared,
                                        const char *ancestors) {
  if (object) {
    const std::vector<std::string> &types = object->getTypeList();
    for (auto it = types.rbegin(); it != types.rend(); ++it) {
      if (swig_type_info *found = mivra_proxy_type_named(it->data(), it->size())) return found;
    }
  }
  if (declared->clientdata) return declared;
  for (const char *name = ancestors; name && *name;) {
    const char *end = std::strchr(name, ';');
    size_t length = end ? static_cast<size_t>(end - name) : std::strlen(name);
    if (swig_type_info *found = mivra_proxy_type_named(name, length)) return found;
    name = end ? end + 1 : name + length;
  }
  static const char root[] = "Mivra::Core::Object";
  swig_type_info *found = mivra_proxy_type_named(root, sizeof(root) - 1);
  return found ? found : declared;
}

/* A new proxy owning its own shared pointer to `object` (empty or not), of the class above. */
static PyObject *mivra_object_result(std::shared_ptr<Mivra::Core::Object> object, swig_type_info *declared,
                                     const char *ancestors = 0) {
  swig_type_info *chosen = mivra_proxy_type(object.get(), declared, ancestors);
  std::shared_ptr<Mivra::Core::Object> *holder = new std::shared_ptr<Mivra::Core::Object>(std::move(object));
  return SWIG_NewPointerObj(SWIG_as_voidptr(holder), chosen, SWIG_POINTER_OWN);
}

/* A Python list of converted objects, for results that are vectors of shared pointers. */
template <typename T>
static PyObject *mivra_object_list_result(const std::vector<std::shared_ptr<T> > &objects, swig_type_info *declared,
                                          const char *ancestors = 0) {
  PyObject *list = PyList_New(static_cast<Py_ssize_t>(objects.size()));
  if (!list) return 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    PyObject *item = mivra_object_result(std::shared_ptr<Mivra::Core::Object>(objects[i]), declared, ancestors);
    if (!item) {
      Py_DECREF(list);
      return 0;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

/* An object argument of class T: a proxy of T or of a subclass, None (an empty pointer), or any
 * other proxy of an object (`root`: the descriptor of Object's shared pointer, 0 to leave this
 * out) whose object is a T by its run-time type. Values of classes that have no proxy class
 * (Math) reach Python as Object proxies and go back in this way. SWIG_OK with *out set (when
 * given); otherwise the error of the conversion to T, so a refusal reads as it always has. */
template <typename T>
static int mivra_as_object(PyObject *input, std::shared_ptr<T> *out, swig_type_info *declared, swig_type_info *root) {
  void *argp = 0;
  int newmem = 0;
  int res = SWIG_ConvertPtrAndOwn(input, &argp, declared, 0, &newmem);
  if (SWIG_IsOK(res)) {
    std::shared_ptr<T> *held = reinterpret_cast<std::shared_ptr<T> *>(argp);
    if (out) *out = held ? *held : std::shared_ptr<T>();
    if (newmem & SWIG_CAST_NEW_MEMORY) delete held;
    return SWIG_OK;
  }
  if (!root || root == declared) return res;
  argp = 0;
  newmem = 0;
  if (!SWIG_IsOK(SWIG_ConvertPtrAndOwn(input, &argp, root, 0, &newmem))) return res;
  std::shared_ptr<Mivra::Core::Object> *held = reinterpret_cast<std::shared_ptr<Mivra::Core::Object> *>(argp);
  std::shared_ptr<T> typed = held ? std::dynamic_pointer_cast<T>(*held) : std::shared_ptr<T>();
  if (newmem & SWIG_CAST_NEW_MEMORY) delete held;
  if (!typed) return res;
  if (out) *out = std::move(typed);
  return SWIG_OK;
}

/* An array argument: the vector's own proxy (used in place) or any Python sequence of what a
 * single argument of the element class accepts (copied into *out); None is a null reference.
 * Elements may be None (an empty pointer), as for single object arguments. */
template <typename T>
static int mivra_as_object_vector(PyObject *input, std::vector<std::shared_ptr<T> > *out,
                                  std::vector<std::shared_ptr<T> > **direct,
                                  swig_type_info *vector_type, swig_type_info *element_type,
                                  swig_type_info *root) {
  if (input == Py_None) return SWIG_ValueError;
  void *vptr = 0;
  if (SWIG_IsOK(SWIG_ConvertPtr(input, &vptr, vector_type, SWIG_POINTER_NO_NULL))) {
    if (direct) *direct = reinterpret_cast<std::vector<std::shared_ptr<T> > *>(vptr);
    return SWIG_OK;
  }
  if (!PySequence_Check(input) || PyUnicode_Check(input) || PyBytes_Check(input)) return SWIG_TypeError;
  return mivra_read_sequence<std::shared_ptr<T> >(input, out, [=](PyObject *item, std::shared_ptr<T> *element) {
    return mivra_as_object<T>(item, element, element_type, root);
  });
}

/* The items of a vector type of shared pointers (its constructor, slice assignment) are what an
 * object argument of the class takes: None is an empty pointer, and a proxy of any class whose
 * object is of the class (Object's descriptor, for runtime objects) goes in too. */
template <class T>
struct mivra_vector_item<std::shared_ptr<T> > {
  static int as(PyObject *item, std::shared_ptr<T> *value) {
    static swig_type_info *root = std::is_base_of<Mivra::Core::Object, T>::value ?
        SWIG_TypeQuery("std::shared_ptr< Mivra::Core::Object > *") : 0;
    return mivra_as_object<T>(item, value, swig::type_info<std::shared_ptr<T> >(), root);
  }
};
%}
%fragment("mivra_object_result");

/* %mivra_object_result(TYPE, ANCESTORS): results of type std::shared_ptr<TYPE>, by value or by
 * const reference (the items that a vector's indexing, front and back give), convert to the most
 * derived proxy; ANCESTORS (a string: C++ names nearest first, joined by ';') are the fallbacks
 * of mivra_proxy_type. */
%define %mivra_object_result(TYPE, ANCESTORS)
%typemap(out, fragment="mivra_object_result") std::shared_ptr< TYPE > {
  $result = mivra_object_result(std::shared_ptr<Mivra::Core::Object>($1), $descriptor(std::shared_ptr< TYPE > *), ANCESTORS);
}
%typemap(out, fragment="mivra_object_result") const std::shared_ptr< TYPE > & {
  $result = mivra_object_result(std::shared_ptr<Mivra::Core::Object>(*$1), $descriptor(std::shared_ptr< TYPE > *), ANCESTORS);
}
%enddef

/* %mivra_object_argument(TYPE): parameters of type std::shared_ptr<TYPE> (by value, const
 * reference or rvalue reference) accept what mivra_as_object accepts, each through a copy of
 * the pointer, so a Python argument is never emptied (see rvalue.i). They replace the typemaps
 * of %shared_ptr: apply this after it. */
%define %mivra_object_argument(TYPE)
%typemap(in, fragment="mivra_object_result") std::shared_ptr< TYPE > {
  int res = mivra_as_object< TYPE >($input, &$1, $descriptor(std::shared_ptr< TYPE > *), $descriptor(std::shared_ptr< Mivra::Core::Object > *));
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
}
%typemap(in, fragment="mivra_object_result") const std::shared_ptr< TYPE > & (std::shared_ptr< TYPE > temp),
                                             std::shared_ptr< TYPE > && (std::shared_ptr< TYPE > temp) {
  int res = mivra_as_object< TYPE >($input, &temp, $descriptor(std::shared_ptr< TYPE > *), $descriptor(std::shared_ptr< Mivra::Core::Object > *));
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = &temp;
}
%typemap(freearg) std::shared_ptr< TYPE > && ""
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, equivalent="TYPE *", fragment="mivra_object_result", noblock=1)
    std::shared_ptr< TYPE >, const std::shared_ptr< TYPE > &, std::shared_ptr< TYPE > && {
  $1 = SWIG_IsOK(mivra_as_object< TYPE >($input, 0, $descriptor(std::shared_ptr< TYPE > *), $descriptor(std::shared_ptr< Mivra::Core::Object > *))) ? 1 : 0;
}
%enddef

/* %mivra_object_vector(TYPE, ANCESTORS): std::vector<std::shared_ptr<TYPE>> as an argument (by
 * value or const reference) accepts the vector's proxy or a Python sequence of proxies; as a result (by
 * value or const reference) it becomes a Python list, each element converted as above. These
 * typemaps do not depend on the vector's %template, which may come later or not at all. */
%define %mivra_object_vector(TYPE, ANCESTORS)
%typemap(in, fragment="mivra_object_result") const std::vector< std::shared_ptr< TYPE > > & (std::vector< std::shared_ptr< TYPE > > temp) {
  std::vector< std::shared_ptr< TYPE > > *direct = 0;
  int res = mivra_as_object_vector< TYPE >($input, &temp, &direct, $descriptor(std::vector< std::shared_ptr< TYPE > > *), $descriptor(std::shared_ptr< TYPE > *), $descriptor(std::shared_ptr< Mivra::Core::Object > *));
  if (res == SWIG_ValueError) { %argument_nullref("$type", $symname, $argnum); }
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = direct ? direct : &temp;
}
%typemap(in, fragment="mivra_object_result") std::vector< std::shared_ptr< TYPE > > (std::vector< std::shared_ptr< TYPE > > temp) {
  std::vector< std::shared_ptr< TYPE > > *direct = 0;
  int res = mivra_as_object_vector< TYPE >($input, &temp, &direct, $descriptor(std::vector< std::shared_ptr< TYPE > > *), $descriptor(std::shared_ptr< TYPE > *), $descriptor(std::shared_ptr< Mivra::Core::Object > *));
  if (res == SWIG_ValueError) { %argument_nullref("$type", $symname, $argnum); }
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = direct ? *direct : temp;
}
%typemap(freearg) const std::vector< std::shared_ptr< TYPE > > &, std::vector< std::shared_ptr< TYPE > > ""
%typemap(typecheck, precedence=SWIG_TYPECHECK_VECTOR, fragment="mivra_object_result", noblock=1) const std::vector< std::shared_ptr< TYPE > > &, std::vector< std::shared_ptr< TYPE > > {
  $1 = SWIG_IsOK(mivra_as_object_vector< TYPE >($input, 0, 0, $descriptor(std::vector< std::shared_ptr< TYPE > > *), $descriptor(std::shared_ptr< TYPE > *), $descriptor(std::shared_ptr< Mivra::Core::Object > *))) ? 1 : 0;
}
%typemap(out, fragment="mivra_object_result") std::vector< std::shared_ptr< TYPE > > {
  $result = mivra_object_list_result(*&$1, $descriptor(std::shared_ptr< TYPE > *), ANCESTORS);
}
%typemap(out, fragment="mivra_object_result") const std::vector< std::shared_ptr< TYPE > > & {
  $result = mivra_object_list_result(*$1, $descriptor(std::shared_ptr< TYPE > *), ANCESTORS);
}
%enddef

/* %mivra_object_class(TYPE): the whole treatment of a class derived from Mivra::Core::Object,
 * in the order that works: shared-pointer holding, rvalue copy-in, then the result conversion. */
%define %mivra_object_class(TYPE...)
%shared_ptr(TYPE)
%mivra_shared_ptr_rvalue(TYPE)
%mivra_object_result(TYPE, "")
%enddef

/* %mivra_model_class(TYPE, ANCESTORS): what a generated model class needs in every module that
 * carries it, exposed or not (the generated <Package>_types.i applies it per class, bases first):
 * shared-pointer holding, arguments that take any proxy of a TYPE, results with the fallbacks of
 * its ancestors, and list results of its vectors. */
%define %mivra_model_class(TYPE, ANCESTORS)
%shared_ptr(TYPE)
%mivra_object_argument(TYPE)
%mivra_object_result(TYPE, ANCESTORS)
%mivra_object_vector(TYPE, ANCESTORS)
%enddef

/* %mivra_object_vector_template(NAME, TYPE, ANCESTORS): the named vector type of a class, which
 * the generated <Package>_classes.i declares for each class of its bundle. The %template
 * redefines the vector's typemaps, so ours follow it again. */
%define %mivra_object_vector_template(NAME, TYPE, ANCESTORS)
%template(NAME) std::vector< std::shared_ptr< TYPE > >;
%mivra_object_vector(TYPE, ANCESTORS)
%enddef

/* %mivra_shared_ptr_list(TYPE): vectors of shared pointers to a class that has a proxy but is no
 * runtime object (syntax-tree nodes): a Python list of proxies of the declared class as a result
 * (an empty element is None), the vector's proxy or any sequence of proxies as an argument. Use
 * it after %shared_ptr(TYPE). */
%fragment("mivra_shared_ptr_list", "header", fragment="mivra_object_result") %{
template <typename T>
static PyObject *mivra_shared_ptr_list_result(const std::vector<std::shared_ptr<T> > &items, swig_type_info *declared) {
  PyObject *list = PyList_New(static_cast<Py_ssize_t>(items.size()));
  if (!list) return 0;
  for (size_t i = 0; i < items.size(); ++i) {
    std::shared_ptr<T> *holder = items[i] ? new std::shared_ptr<T>(items[i]) : 0;
    PyObject *item = SWIG_NewPointerObj(SWIG_as_voidptr(holder), declared, SWIG_POINTER_OWN);
    if (!item) {
      delete holder;
      Py_DECREF(list);
      return 0;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}
%}

%define %mivra_shared_ptr_list(TYPE...)
%typemap(in, fragment="mivra_object_result") const std::vector< std::shared_ptr< TYPE > > & (std::vector< std::shared_ptr< TYPE > > temp) {
  std::vector< std::shared_ptr< TYPE > > *direct = 0;
  int res = mivra_as_object_vector< TYPE >($input, &temp, &direct, $descriptor(std::vector< std::shared_ptr< TYPE > > *), $descriptor(std::shared_ptr< TYPE > *), 0);
  if (res == SWIG_ValueError) { %argument_nullref("$type", $symname, $argnum); }
  if (!SWIG_IsOK(res)) { %argument_fail(res, "$type", $symname, $argnum); }
  $1 = direct ? direct : &temp;
}
%typemap(freearg) const std::vector< std::shared_ptr< TYPE > > & ""
%typemap(typecheck, precedence=SWIG_TYPECHECK_VECTOR, fragment="mivra_object_result", noblock=1) const std::vector< std::shared_ptr< TYPE > > & {
  $1 = SWIG_IsOK(mivra_as_object_vector< TYPE >($input, 0, 0, $descriptor(std::vector< std::shared_ptr< TYPE > > *), $descriptor(std::shared_ptr< TYPE > *), 0)) ? 1 : 0;
}
%typemap(out, fragment="mivra_shared_ptr_list") std::vector< std::shared_ptr< TYPE > > {
  $result = mivra_shared_ptr_list_result< TYPE >(*&$1, $descriptor(std::shared_ptr< TYPE > *));
  if (!$result) SWIG_fail;
}
%typemap(out, fragment="mivra_shared_ptr_list") const std::vector< std::shared_ptr< TYPE > > & {
  $result = mivra_shared_ptr_list_result< TYPE >(*$1, $descriptor(std::shared_ptr< TYPE > *));
  if (!$result) SWIG_fail;
}
%enddef
