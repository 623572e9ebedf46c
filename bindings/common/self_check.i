/* A proxy can hold an empty shared pointer (an object result that was empty), and Python can
 * pass None as self to an unbound method: either would dereference null. The check raises
 * SWIG's null-reference ValueError instead. Destructors are left out so that deleting such a
 * proxy stays silent; their wrappers are the ones named "delete_...". */

%fragment("mivra_is_destructor", "header") %{
static constexpr bool mivra_is_destructor(const char *symname) {
  const char prefix[] = "delete_";
  for (unsigned i = 0; i + 1 < sizeof(prefix); ++i) {
    if (symname[i] != prefix[i]) return false;
  }
  return true;
}
%}

%typemap(check, noblock=1, fragment="mivra_is_destructor") SWIGTYPE *self {
  if (!$1 && !mivra_is_destructor("$symname")) {
    %argument_nullref("$1_type", $symname, $argnum);
  }
}
