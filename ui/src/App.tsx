// The root view: theming, language, the route and the back-end events of the page.
import { useEffect, useRef, useState } from 'react'
import { LiveRegions } from './announce/LiveRegions'
import { announceStoreNews } from './announce/storeNews'
import { subscribeAppEvents } from './appEvents'
import { DragStrip } from './components/DragStrip'
import { errorText } from './ipc/client'
import { applyLocale, detectedLocale, appStore, themeStore } from './page'
import { MAIN_HASH, navigateTo, parseRoute } from './routing/route'
import { openFolderPicker, openImagePicker } from './views/main/imagePicker'
import { MainView } from './views/main/MainView'
import { SettingsView } from './views/settings/SettingsView'

/** Leaves the settings view for the main screen, where added images show. */
function showMainScreen(): void {
  if (parseRoute(window.location.hash).view === 'settings') window.location.hash = MAIN_HASH
}

export function App() {
  const [route, setRoute] = useState(() => {
    themeStore()
    applyLocale(detectedLocale)
    return parseRoute(window.location.hash)
  })

  useEffect(() => {
    const stopAnnouncing = announceStoreNews(appStore)
    const settingsLoaded = appStore.getState().initializeConfig()
    const onHashChange = () => setRoute(parseRoute(window.location.hash))
    window.addEventListener('hashchange', onHashChange)
    const unsubscribe = subscribeAppEvents({
      openFiles(paths) {
        showMainScreen()
        // Files the app was started with arrive as the page starts: they run with the user's
        // settings (preset, remembered folder), never with the built-in ones.
        settingsLoaded
          .then(() => appStore.getState().handleDroppedImages(paths))
          .catch((error: unknown) => console.error('Failed to add images', errorText(error)))
      },
      menuAddFiles() {
        showMainScreen()
        void openImagePicker()
      },
      menuAddFolder() {
        showMainScreen()
        void openFolderPicker()
      },
      menuClearFiles: () => appStore.getState().clearAll(),
      menuUndoLastRun: () => void appStore.getState().undoLastRun(),
      navigate: navigateTo,
      presetChanged: () => void appStore.getState().reloadConfig(),
      // Like started files, it waits for the user's settings: its workflow and link form are theirs.
      uploadClipboard(paths) {
        settingsLoaded
          .then(() => appStore.getState().uploadClipboard(paths))
          .catch((error: unknown) => console.error('Failed to upload from the clipboard', errorText(error)))
      },
    })
    return () => {
      window.removeEventListener('hashchange', onHashChange)
      unsubscribe()
      stopAnnouncing()
    }
  }, [])

  // A change of view puts the focus on the new view's heading, so the keyboard and the screen
  // reader start there instead of at the top of the document.
  const shownView = useRef(route.view)
  useEffect(() => {
    if (shownView.current === route.view) return
    shownView.current = route.view
    document.querySelector<HTMLElement>('[data-view-heading]')?.focus()
  }, [route.view])

  return (
    <div className="h-full bg-background text-foreground">
      <DragStrip />
      {route.view === 'settings' ? <SettingsView /> : <MainView />}
      <LiveRegions />
    </div>
  )
}
