/* Rvalue parameters are taken by copy. SWIG's own rvalue typemaps move out of the proxy that
 * was passed (the Python object is left empty); here the wrapper copies the argument into a
 * temporary and the call moves from that, so a Python argument stays usable afterwards. */

%fragment("<memory>");

/* Classes held by value in their proxy (Any and the like). */
%typemap(in, noblock=1) SWIGTYPE && (void *argp = 0, int res = 0, std::unique_ptr< $*1_ltype > rvalue_copy) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, %convertptr_flags);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!argp) { %argument_nullref("$type", $symname, $argnum); }
  rvalue_copy.reset(new $*1_ltype(*%reinterpret_cast(argp, $ltype)));
  $1 = rvalue_copy.get();
}
%typemap(freearg) SWIGTYPE && ""

/* Strings: a Python str, converted into the wrapper's own string. */
%typemap(in, fragment="SWIG_AsVal_std_string") std::string && (std::string rvalue_copy, int res = SWIG_OLDOBJ) {
  res = SWIG_AsVal_std_string($input, &rvalue_copy);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  $1 = &rvalue_copy;
}
%typemap(freearg) std::string && ""
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING, fragment="SWIG_AsPtr_std_string", noblock=1) std::string && {
  int res = SWIG_AsPtr_std_string($input, (std::string **)(0));
  $1 = SWIG_CheckState(res);
}

/* %mivra_vector_rvalue(VECTOR): a std::vector parameter taken by rvalue reference accepts what
 * the const reference accepts (the vector's proxy or a Python sequence) and copies it. Use it
 * after the vector's %template. */
%define %mivra_vector_rvalue(VECTOR...)
%typemap(in) VECTOR && (VECTOR rvalue_copy, int res = SWIG_OLDOBJ) {
  VECTOR *ptr = (VECTOR *)0;
  res = swig::asptr($input, &ptr);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (!ptr) { %argument_nullref("$type", $symname, $argnum); }
  rvalue_copy = *ptr;
  if (SWIG_IsNewObj(res)) delete ptr;
  $1 = &rvalue_copy;
}
%typemap(freearg) VECTOR && ""
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, noblock=1) VECTOR && {
  /* None is no vector: overload resolution goes on to the forms that accept it. */
  $1 = ($input != Py_None && SWIG_CheckState(swig::asptr($input, (VECTOR **)(0)))) ? 1 : 0;
}
%enddef

/* %mivra_shared_ptr_rvalue(TYPE): a std::shared_ptr<TYPE> taken by rvalue reference shares
 * ownership with the proxy instead of emptying it; None gives an empty pointer, as for the
 * other shared-pointer parameters. Use it after %shared_ptr(TYPE). */
%define %mivra_shared_ptr_rvalue(TYPE...)
%typemap(in) std::shared_ptr< TYPE > && (void *argp = 0, int res = 0, std::shared_ptr< TYPE > rvalue_copy) {
  int newmem = 0;
  res = SWIG_ConvertPtrAndOwn($input, &argp, $descriptor(std::shared_ptr< TYPE > *), %convertptr_flags, &newmem);
  if (!SWIG_IsOK(res)) {
    %argument_fail(res, "$type", $symname, $argnum);
  }
  if (argp) rvalue_copy = *%reinterpret_cast(argp, std::shared_ptr< TYPE > *);
  if (newmem & SWIG_CAST_NEW_MEMORY) delete %reinterpret_cast(argp, std::shared_ptr< TYPE > *);
  $1 = &rvalue_copy;
}
%typemap(freearg) std::shared_ptr< TYPE > && ""
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, equivalent="TYPE *", noblock=1) std::shared_ptr< TYPE > && {
  int res = SWIG_ConvertPtr($input, 0, $descriptor(std::shared_ptr< TYPE > *), 0);
  $1 = SWIG_CheckState(res);
}
%enddef
