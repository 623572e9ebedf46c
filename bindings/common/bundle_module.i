/* What every bundle module includes right after its %module line: the shared layer, the kernel's
 * runtime classes imported (not wrapped: proxies derive from kernelmod.Object, and the module's
 * proxy file imports kernelmod and no other module), and the list forms of scalar vectors.
 *
 * Then, in this order: the <Package>_types.i of every bundle the module carries, lowest first
 * (shared-pointer types and result conversion, exposed or hidden), and the <Package>_classes.i of
 * the bundle it exposes. A module that exposes more than one bundle defines
 * MIVRA_EXPOSE_<Package> for each further one before including the classes. */

%include "common/mivra_common.i"
%import "kernelmod/runtime_import.i"
%include "common/scalar_lists.i"
