/* _appearancemod: the Visuals classes. It carries the Math bundle, which has no Python classes:
 * Math results come back as kernelmod.Object proxies (or a module's proxy that registered them). */
%module appearancemod

%include "common/bundle_module.i"
%include "Math_types.i"
%include "Visuals_types.i"
%include "Visuals_classes.i"
