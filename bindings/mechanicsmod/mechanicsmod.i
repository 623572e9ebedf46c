/* _mechanicsmod: the Physics classes. It carries the Math bundle, which has no Python classes:
 * Math results come back as kernelmod.Object proxies and Math arguments take None. */
%module mechanicsmod

%include "common/bundle_module.i"
%include "Math_types.i"
%include "Physics_types.i"
%include "Physics_classes.i"
