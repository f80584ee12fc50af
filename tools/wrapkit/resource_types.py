"""Windows' ids of the resource types that a bootstrapper carries, for the modules that write
and read its resources; the one language they are all in is the product's
(profile.RESOURCE_LANGUAGE)."""

RT_ICON, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 6, 14, 16, 24
NAMES = {RT_ICON: "RT_ICON", RT_STRING: "RT_STRING", RT_GROUP_ICON: "RT_GROUP_ICON", RT_VERSION: "RT_VERSION",
         RT_MANIFEST: "RT_MANIFEST"}
