// Settings fixed when the program is built (see build-settings.mjs): the product's web site,
// the Steam Community host of Workshop pages and the community's Discord invite, with the
// addresses derived from them.
import type { BuildSettings } from '../../build-settings.mjs';

declare const __CORVALE_BUILD_SETTINGS__: BuildSettings;

export const buildSettings: Readonly<BuildSettings> = Object.freeze({ ...__CORVALE_BUILD_SETTINGS__ });

/** Where a Steam Web API key is made, on the Steam Community site. */
export const steamApiKeyPageUrl = `${buildSettings.workshopPageHost}/dev/apikey`;

/** Where the core reads `STEAM_API_KEY` from, in the words the list area uses. */
export const envFileLocation = '.env';
export const envFileWhere = 'the folder Corvale is started from (or a folder above it)';

/** An address as text without its scheme, as links show it. */
export const withoutScheme = (url: string) => url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
