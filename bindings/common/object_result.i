/* Object results come back as the proxy of the most derived class that any loaded module has
 * registered in the shared type table, so an object made by one bundle's factory and returned
 * through another module still shows its own class. SWIG's %shared_ptr defines result typemaps
 * of its own: apply these macros AFTER the %shared_ptr of the same class, or they are silently
 * overridden.
 *
 * The proxy keeps a std::shared_ptr<Mivra::Core::Object> under the chosen class's descriptor.
 * That is sound because every model class has Mivra::Core::Object at offset 0 (single,
 * non-virtual inheritance), so a shared pointer to the base and one to the class have the same
 * layout and the same address. */

%fragment("mivra_object_result", "header") %{
#include "mivra/Core/Object.h"

/* A new proxy owning its own shared pointer to `object`. The type-name list is searched from the
 * most derived entry; only types with a proxy class count. An empty result keeps the declared
 * type and holds an empty pointer. */
static PyObject *mivra_object_result(std::shared_ptr<Mivra::Core::Object> object, swig_type_info *declared) {
  swig_type_info *chosen = declared;
  if (object) {
    const std::vector<std::string> &types = object->getTypeList();
    for (auto it = types.rbegin(); it != types.rend(); ++it) {
      const std::string name = "std::shared_ptr< " + *it + " > *";
      swig_type_info *candidate = SWIG_TypeQuery(name.c_str());
      if (candidate && candidate->clientdata) {
        chosen = candidate;
        break;
      }
    }
  }
  std::shared_ptr<Mivra::Core::Object> *holder = new std::shared_ptr<Mivra::Core::Object>(std::move(object));
  return SWIG_NewPointerObj(SWIG_as_voidptr(holder), chosen, SWIG_POINTER_OWN);
}

/* A Python list of converted objects, for results that are vectors of shared pointers. */
template <typename T>
static PyObject *mivra_object_list_result(const std::vector<std::shared_ptr<T> > &objects, swig_type_info *declared) {
  PyObject *list = PyList_New(static_cast<Py_ssize_t>(objects.size()));
  if (!list) return 0;
  for (size_t i = 0; i < objects.size(); ++i) {
    PyObject *item = mivra_object_result(std::shared_ptr<Mivra::Core::Object>(objects[i]), declared);
    if (!item) {
      Py_DECREF(list);
      return 0;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}
%}

/* %mivra_object_result(TYPE): results of type std::shared_ptr<TYPE> (by value) convert to the
 * most derived proxy. References to shared pointers (the element access of the vector wrappers)
 * keep the declared type. */
%define %mivra_object_result(TYPE...)
%typemap(out, fragment="mivra_object_result") std::shared_ptr< TYPE > {
  $result = mivra_object_result(std::shared_ptr<Mivra::Core::Object>($1), $descriptor(std::shared_ptr< TYPE > *));
}
%enddef

/* %mivra_object_vector_result(TYPE): results of type std::vector<std::shared_ptr<TYPE>> (by
 * value or const reference) become Python lists, each element converted as above. Apply it
 * after any %template of that vector, whose own result typemaps it replaces. */
%define %mivra_object_vector_result(TYPE...)
%typemap(out, fragment="mivra_object_result") std::vector< std::shared_ptr< TYPE > > {
  $result = mivra_object_list_result($1, $descriptor(std::shared_ptr< TYPE > *));
}
%typemap(out, fragment="mivra_object_result") const std::vector< std::shared_ptr< TYPE > > & {
  $result = mivra_object_list_result(*$1, $descriptor(std::shared_ptr< TYPE > *));
}
%enddef

/* %mivra_object_class(TYPE): the whole treatment of a class derived from Mivra::Core::Object,
 * in the order that works: shared-pointer holding, rvalue copy-in, then the result conversion. */
%define %mivra_object_class(TYPE...)
%shared_ptr(TYPE)
%mivra_shared_ptr_rvalue(TYPE)
%mivra_object_result(TYPE)
%enddef
